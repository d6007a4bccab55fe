target_sources(corvane_core_tests PRIVATE
  core/reader/delimited_test.cpp
  core/reader/delimited_parallel_test.cpp
  core/reader/encoding_test.cpp
  core/reader/html_parser_test.cpp
  core/reader/html_test.cpp
  core/reader/input_file_test.cpp
  core/reader/legacy_xls_test.cpp
  core/reader/samples_test.cpp
  core/reader/spreadsheetml_parallel_test.cpp
  core/reader/workbook_test.cpp
  core/reader/workbook_parallel_test.cpp
  core/reader/xml_test.cpp
)
# The workbook tests build their archives with the same zip library the reader uses.
target_link_libraries(corvane_core_tests PRIVATE PkgConfig::LIBZIP)
