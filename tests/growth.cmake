target_sources(corvane_growth_tests PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/core/growth_test.cpp
)
