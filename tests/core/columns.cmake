target_sources(corvane_core_tests PRIVATE core/columns_test.cpp)
