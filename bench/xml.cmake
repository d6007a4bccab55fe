target_sources(corvane_bench PRIVATE xml_bench.cpp)
# The XLSX inputs are packed with the same zip library the reader uses.
target_link_libraries(corvane_bench PRIVATE PkgConfig::LIBZIP)
