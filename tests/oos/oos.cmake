target_sources(corvane_oos_tests PRIVATE
  oos/comparison_test.cpp
  oos/extraction_test.cpp
)
