# target_sources(corvane_desktop_tests PRIVATE desktop/simulate_command_test.cpp)
