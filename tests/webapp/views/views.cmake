target_sources(corvane_webapp_tests PRIVATE
  webapp/views/views_test.cpp
  webapp/views/intervals_test.cpp
  webapp/views/challenge_views_test.cpp
)
# The challenge fixtures are the report tests' own.
include(${CMAKE_CURRENT_SOURCE_DIR}/report/fixtures.cmake)
target_link_libraries(corvane_webapp_tests PRIVATE corvane_report_fixtures)
