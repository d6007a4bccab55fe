# target_sources(corvane_desktop_tests PRIVATE desktop/oos_command_test.cpp)
