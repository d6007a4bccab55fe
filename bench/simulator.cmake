target_sources(corvane_bench PRIVATE simulator_bench.cpp)
