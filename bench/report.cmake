target_sources(corvane_bench PRIVATE report_bench.cpp)
