target_sources(corvane_webapp PRIVATE
  views.cpp
)
