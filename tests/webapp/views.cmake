target_sources(corvane_webapp_tests PRIVATE
)
