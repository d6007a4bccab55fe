target_sources(corvane_bench PRIVATE columns_bench.cpp)
