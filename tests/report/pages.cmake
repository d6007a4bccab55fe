# target_sources(corvane_report_tests PRIVATE ...)
