target_sources(corvane_simulator_tests PRIVATE simulator/challenge_test.cpp simulator/generator_test.cpp
  simulator/risk_ladder_test.cpp)
