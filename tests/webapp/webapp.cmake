target_sources(corvane_webapp_tests PRIVATE
  webapp/export_fixture.cpp
  webapp/analysis_test.cpp
  webapp/single_backtest_test.cpp
)
