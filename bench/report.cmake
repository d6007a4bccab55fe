target_sources(corvane_bench PRIVATE report_bench.cpp)
# The benchmarks build their reports from the report tests' fixtures.
include(${PROJECT_SOURCE_DIR}/tests/report/fixtures.cmake)
target_link_libraries(corvane_bench PRIVATE corvane_report_fixtures)
