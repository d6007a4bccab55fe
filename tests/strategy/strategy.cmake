# target_sources(corvane_strategy_tests PRIVATE ...)
