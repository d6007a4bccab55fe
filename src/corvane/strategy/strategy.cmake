target_sources(corvane_strategy PRIVATE screener.cpp)
