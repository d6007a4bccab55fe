target_sources(corvane_core_tests PRIVATE
  core/evaluation/records_test.cpp
  core/evaluation/scoring_test.cpp
  core/evaluation/clustering_test.cpp
  core/evaluation/evaluation_test.cpp
  core/evaluation/landscape_test.cpp
)
# The projection test checks its result against the covariance built with Eigen's own updates.
target_link_libraries(corvane_core_tests PRIVATE Eigen3::Eigen)
