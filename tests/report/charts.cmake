target_sources(corvane_report_tests PRIVATE report/charts_test.cpp)
# The chart tests decode the PNGs they get back.
target_link_libraries(corvane_report_tests PRIVATE PkgConfig::CAIRO)
target_sources(corvane_report_tests PRIVATE report/plot_test.cpp)
