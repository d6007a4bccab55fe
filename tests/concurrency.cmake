# The concurrency tests alone, built under ThreadSanitizer (CORVANE_TSAN): whatever runs on several threads at
# once (the task pool, SpreadsheetML and worksheets read in pieces, concurrent evaluations and clusterings,
# concurrent report builds, legacy workbooks read through workers at once, the server under load and faults). The
# rest of the suite runs on one thread and gains nothing from it, so it is not built here.
add_executable(corvane_concurrency_tests
  ${CMAKE_CURRENT_SOURCE_DIR}/support/test_main.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/task_pool_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/evaluation/clustering_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/evaluation/evaluation_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/reader/legacy_xls_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/reader/spreadsheetml_parallel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/reader/workbook_parallel_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/report/report_probe.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/report/report_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/webapp/export_fixture.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/webapp/server_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/webapp/load_test.cpp
)
target_link_libraries(corvane_concurrency_tests PRIVATE corvane_webapp corvane_report corvane_report_fixtures
  corvane_test_support PkgConfig::HTTPLIB PkgConfig::LIBZIP Eigen3::Eigen)
# Only the tests that run threads; the body-limit test moves half a gigabyte through one connection, which the
# sanitizer's shadow memory multiplies for nothing.
set(CORVANE_CONCURRENCY_TESTS
  "TaskPool.*:KMeans.SameInputSameLabelsAlsoAcrossThreads*:Evaluate.SameTableAndTimeSameResultAlsoOnTwoThreads"
  ":Standardise.InPlaceAndFromColumns*:Projection.SplitSums*:Evaluate.LongExport*"
  ":LegacyWorkbook.ThreadsReadingAtOnce*:ReaderSpreadsheetmlPieces.*:ReaderWorkbookPieces.*:Report.Concurrent*:Server.*:Load.*:Faults.*-Server.BodyLimit*")
string(JOIN "" CORVANE_CONCURRENCY_FILTER ${CORVANE_CONCURRENCY_TESTS})
gtest_discover_tests(corvane_concurrency_tests TEST_FILTER "${CORVANE_CONCURRENCY_FILTER}" DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 900 ENVIRONMENT
  "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_CURRENT_SOURCE_DIR}/tsan.supp")
