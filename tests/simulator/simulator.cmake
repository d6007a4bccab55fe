# target_sources(corvane_simulator_tests PRIVATE ...)
