target_sources(corvane_report_tests PRIVATE report/report_probe.cpp report/canvas_test.cpp report/primitives_test.cpp report/report_test.cpp)
