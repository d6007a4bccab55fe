# target_sources(corvane_oos_tests PRIVATE ...)
