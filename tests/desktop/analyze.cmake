# target_sources(corvane_desktop_tests PRIVATE desktop/analyze_command_test.cpp)
