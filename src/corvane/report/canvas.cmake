target_sources(corvane_report PRIVATE canvas.cpp graphics_handles.cpp fonts.cpp primitives.cpp report.cpp)
