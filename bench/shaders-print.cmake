# The print kernels' C++ bodies on the CPU, at one worker and at all workers.
halvex_bench(bench_cpu_print SOURCES ${CMAKE_SOURCE_DIR}/bench/shaders/cpu_print.cpp
  LIBS halvex_film halvex_platform halvex_shaders)
