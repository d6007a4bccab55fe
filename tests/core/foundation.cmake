target_sources(corvane_core_tests PRIVATE core/number_format_test.cpp core/table_test.cpp core/task_pool_test.cpp)
