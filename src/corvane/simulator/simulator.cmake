target_sources(corvane_simulator PRIVATE challenge.cpp generator.cpp risk_ladder.cpp)
