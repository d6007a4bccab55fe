target_sources(corvane_core_tests PRIVATE
  core/evaluation_records_test.cpp
  core/evaluation_scoring_test.cpp
  core/evaluation_clustering_test.cpp
  core/evaluation_test.cpp
)
