# The negative's and the grain's kernel bodies on the CPU, each alone, at 1
# worker and at all workers.
halvex_bench(bench_cpu_negative SOURCES ${CMAKE_SOURCE_DIR}/bench/shaders/cpu_negative.cpp
  LIBS halvex_film halvex_recipe halvex_shaders halvex_platform)
add_dependencies(bench_cpu_negative halvex_packs)
