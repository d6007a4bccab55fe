target_sources(corvane_core PRIVATE
  table.cpp
  task_pool.cpp
)
