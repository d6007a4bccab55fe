target_sources(corvane_base_tests PRIVATE base/color_test.cpp base/error_or_test.cpp base/json_test.cpp base/number_format_test.cpp base/text_test.cpp
  base/utf8_test.cpp)
