target_sources(corvane_core PRIVATE
  table.cpp
  number_format.cpp
  task_pool.cpp
)
