# target_sources(corvane_desktop_tests PRIVATE desktop/inspect_command_test.cpp)
