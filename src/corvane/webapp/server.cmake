target_sources(corvane_webapp PRIVATE
  stash.cpp
  form.cpp
  routes.cpp
  server.cpp
)
