target_sources(corvane_webapp PRIVATE
  uploads.cpp
  analysis.cpp
)
