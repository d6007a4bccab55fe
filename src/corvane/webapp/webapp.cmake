target_sources(corvane_webapp PRIVATE
  uploads.cpp
  analysis.cpp
  result_shelf.cpp
  simulation_rules.cpp
  single_backtest.cpp
  edge_sensitivity.cpp
)
