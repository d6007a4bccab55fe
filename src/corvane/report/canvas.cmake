target_sources(corvane_report PRIVATE canvas.cpp)
