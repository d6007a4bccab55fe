# target_sources(corvane_core_tests PRIVATE ...)
