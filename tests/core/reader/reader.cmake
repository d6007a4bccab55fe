target_sources(corvane_core_tests PRIVATE
  core/reader/delimited_test.cpp
  core/reader/encoding_test.cpp
  core/reader/html_test.cpp
  core/reader/legacy_xls_test.cpp
  core/reader/samples_test.cpp
  core/reader/workbook_test.cpp
  core/reader/xml_test.cpp
  core/reader/xml_growth_test.cpp
)
# The workbook tests build their archives with the same zip library the reader uses.
target_link_libraries(corvane_core_tests PRIVATE PkgConfig::LIBZIP)
# After the discovered tests, so the growth tests exist when their time-out is set.
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_LIST_DIR}/growth_timeouts.cmake)
