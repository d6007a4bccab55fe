# target_sources(corvane_bench PRIVATE ...)
