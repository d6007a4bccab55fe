target_sources(corvane_core_tests PRIVATE core/table_test.cpp core/task_pool_test.cpp)
