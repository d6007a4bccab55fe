target_sources(corvane_webapp_tests PRIVATE
  webapp/form_test.cpp
  webapp/server_test.cpp
)
target_link_libraries(corvane_webapp_tests PRIVATE PkgConfig::HTTPLIB)
# Load, soak and faults against a real server; the soak's 300 analyses take a while under the sanitizers.
target_sources(corvane_webapp_tests PRIVATE webapp/load_test.cpp)
# The tests that push the machine (a 256 MiB body, 16 analyses at once, 300 in a row) run alone: beside
# each other on a two-core machine under the sanitizers they starve one another's server threads, and
# what they check (the body limit, the health check's latency) is then about the machine, not the server.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/server_serial.cmake
  "set_tests_properties(Server.BodyLimitHoldsExactlyAtMaxBytes "
  "Load.SixteenConcurrentAnalysesEachWriteTheirOwnReportWhileHealthAnswers "
  "Soak.ThreeHundredAnalysesInARowLeaveNothingBehind PROPERTIES RUN_SERIAL TRUE)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/server_serial.cmake)
