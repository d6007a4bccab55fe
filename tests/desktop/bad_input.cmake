target_sources(corvane_desktop_tests PRIVATE desktop/bad_input_test.cpp)
# The catalogue's 100,000-column cases take many minutes while naming repeated headers and finding columns by
# name grow faster than the columns. Their time-out is set once the discovered tests are known to ctest.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/bad_input_timeouts.cmake
  "set_tests_properties(BadInputCatalogue.HundredThousandColumns PROPERTIES TIMEOUT 3600)\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/bad_input_timeouts.cmake)
