target_sources(corvane_webapp_tests PRIVATE
  webapp/form_test.cpp
  webapp/server_test.cpp
)
target_link_libraries(corvane_webapp_tests PRIVATE PkgConfig::HTTPLIB)
# Load, soak and faults against a real server; the soak's 300 analyses take a while under the sanitizers.
target_sources(corvane_webapp_tests PRIVATE webapp/load_test.cpp)
