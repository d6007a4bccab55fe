target_sources(corvane_webapp_tests PRIVATE
  webapp/analysis_test.cpp
)
