target_sources(corvane_webapp PRIVATE
  uploads.cpp
  analysis.cpp
  simulation_rules.cpp
  single_backtest.cpp
  edge_sensitivity.cpp
)
