target_sources(corvane_bench PRIVATE html_bench.cpp)
