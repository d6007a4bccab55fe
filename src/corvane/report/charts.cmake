target_sources(corvane_report PRIVATE charts.cpp plot.cpp)
