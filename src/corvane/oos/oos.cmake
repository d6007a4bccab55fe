target_sources(corvane_oos PRIVATE
  metric_map.cpp
  extraction.cpp
  comparison.cpp
)
