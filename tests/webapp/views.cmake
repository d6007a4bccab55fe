target_sources(corvane_webapp_tests PRIVATE
  webapp/views_test.cpp
)
