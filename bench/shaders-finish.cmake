# The finishing and effects kernels' C++ bodies, each alone on the CPU with one
# worker and with all of them.
halvex_bench(bench_cpu_finish SOURCES ${CMAKE_SOURCE_DIR}/bench/shaders/cpu_finish.cpp
  LIBS halvex_shaders halvex_film halvex_platform)
