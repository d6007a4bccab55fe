target_sources(corvane_bench PRIVATE report_bench.cpp ${PROJECT_SOURCE_DIR}/tests/report/report_fixtures.cpp)
# The benchmarks build their reports from the report tests' fixtures.
target_include_directories(corvane_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
