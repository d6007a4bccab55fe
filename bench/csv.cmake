target_sources(corvane_bench PRIVATE csv_bench.cpp)
