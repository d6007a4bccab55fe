target_sources(corvane_webapp_tests PRIVATE
  webapp/views/views_test.cpp
)
