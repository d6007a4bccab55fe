target_sources(corvane_webapp_tests PRIVATE
  webapp/form_test.cpp
  webapp/server_test.cpp
)
target_link_libraries(corvane_webapp_tests PRIVATE PkgConfig::HTTPLIB)
