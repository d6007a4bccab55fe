target_sources(corvane_report PRIVATE canvas.cpp graphics_handles.cpp fonts.cpp primitives.cpp pages_challenge.cpp pages_oos.cpp report.cpp)
