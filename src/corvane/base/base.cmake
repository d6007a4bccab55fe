target_sources(corvane_base PRIVATE
  number_format.cpp
  text.cpp
  utf8.cpp
)
