target_sources(corvane_report PRIVATE pages_summary.cpp pages_diagnostics.cpp pages_charts.cpp)
