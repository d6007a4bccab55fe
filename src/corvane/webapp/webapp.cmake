target_sources(corvane_webapp PRIVATE
  uploads.cpp
  analysis.cpp
  result_shelf.cpp
  simulation_rules.cpp
)
