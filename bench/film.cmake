# Film setup: building it for the default stocks, and its costly parts.
halvex_bench(bench_filmsetup SOURCES ${CMAKE_SOURCE_DIR}/bench/film/bench_filmsetup.cpp LIBS halvex_film halvex_recipe Qt6::Core)
add_dependencies(bench_filmsetup halvex_packs)
