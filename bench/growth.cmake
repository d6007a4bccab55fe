target_sources(corvane_bench PRIVATE growth_bench.cpp)
