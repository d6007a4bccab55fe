target_sources(corvane_oos PRIVATE
  metric_map.cpp
  extraction.cpp
  report_labels.cpp
  comparison.cpp
)
