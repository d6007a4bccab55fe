target_sources(corvane_base PRIVATE
  color.cpp
  number_format.cpp
  text.cpp
  utf8.cpp
)
