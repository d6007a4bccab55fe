target_sources(corvane_core PRIVATE
  evaluation.cpp
  evaluation_id.cpp
  evaluation_records.cpp
  clustering.cpp
  projection.cpp
  scoring.cpp
)
