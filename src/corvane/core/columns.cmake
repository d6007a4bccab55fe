target_sources(corvane_core PRIVATE)
