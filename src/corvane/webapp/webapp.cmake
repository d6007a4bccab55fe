target_sources(corvane_webapp PRIVATE analysis.cpp)
