target_sources(corvane_bench PRIVATE reader_bench.cpp)
