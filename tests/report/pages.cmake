target_sources(corvane_report_tests PRIVATE report/pages_test.cpp)
