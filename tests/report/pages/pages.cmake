target_sources(corvane_report_tests PRIVATE report/pages/pages_test.cpp)
