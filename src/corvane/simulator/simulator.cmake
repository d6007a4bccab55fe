target_sources(corvane_simulator PRIVATE challenge.cpp generator.cpp)
