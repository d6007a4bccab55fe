target_sources(corvane_bench PRIVATE landscape_bench.cpp)
