# The hand-built report inputs, shared by the report tests and the benchmarks (which may be built without the
# tests, so both include this list). No test framework in it.
include_guard(GLOBAL)
add_library(corvane_report_fixtures STATIC ${PROJECT_SOURCE_DIR}/tests/report/report_fixtures.cpp)
target_link_libraries(corvane_report_fixtures PUBLIC corvane_core corvane_oos corvane_simulator)
target_include_directories(corvane_report_fixtures PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
