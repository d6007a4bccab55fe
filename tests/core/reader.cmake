target_sources(corvane_core_tests PRIVATE
  core/reader_delimited_test.cpp
  core/reader_encoding_test.cpp
  core/reader_html_test.cpp
  core/reader_legacy_xls_test.cpp
  core/reader_samples_test.cpp
  core/reader_workbook_test.cpp
  core/reader_xml_test.cpp
)
# The workbook tests build their archives with the same zip library the reader uses.
target_link_libraries(corvane_core_tests PRIVATE PkgConfig::LIBZIP)
