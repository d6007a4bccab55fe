target_sources(corvane_core_tests PRIVATE core/columns_test.cpp core/columns_plan_test.cpp core/columns_samples_test.cpp)
