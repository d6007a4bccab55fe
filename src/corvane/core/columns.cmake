target_sources(corvane_core PRIVATE
  columns.cpp
  columns_plan.cpp
)
