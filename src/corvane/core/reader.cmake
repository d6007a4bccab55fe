target_sources(corvane_core PRIVATE
  reader.cpp
  reader_delimited.cpp
  reader_encoding.cpp
  reader_html.cpp
  reader_legacy_xls.cpp
  reader_spreadsheetml.cpp
  reader_table_builder.cpp
  reader_workbook.cpp
  reader_xml.cpp
  worker.cpp
)
if(CORVANE_LEGACY_XLS_IN_PROCESS)
  target_compile_definitions(corvane_core PRIVATE CORVANE_LEGACY_XLS_IN_PROCESS)
endif()
