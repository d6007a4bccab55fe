target_sources(corvane_desktop PRIVATE
  command_line.cpp
  commands_inspect.cpp
  commands_analyze.cpp
  commands_simulate.cpp
  commands_oos.cpp
  commands_batch.cpp
  launcher.cpp
  bridge.cpp
)
