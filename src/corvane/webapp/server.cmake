target_sources(corvane_webapp PRIVATE
  stash.cpp
  server.cpp
  routes.cpp
)
