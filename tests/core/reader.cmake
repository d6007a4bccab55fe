target_sources(corvane_core_tests PRIVATE
  core/reader_delimited_test.cpp
  core/reader_html_test.cpp
  core/reader_xml_test.cpp
)
