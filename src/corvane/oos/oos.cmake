target_sources(corvane_oos PRIVATE extraction.cpp)
