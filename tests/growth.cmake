target_sources(corvane_growth_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/core/growth_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/reader/html_growth_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/core/reader/xml_growth_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/oos/growth_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/webapp/growth_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/desktop/growth_test.cpp
)
