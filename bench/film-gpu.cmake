# The finishing kernels, each alone on the compute device (lavapipe here), and
# the dust map on the CPU.
halvex_bench(bench_film_gpu_kernels SOURCES ${CMAKE_SOURCE_DIR}/bench/film/gpu_kernels.cpp
  LIBS halvex_film)
halvex_bench(bench_film_dust_map SOURCES ${CMAKE_SOURCE_DIR}/bench/film/gpu_dustmap.cpp LIBS halvex_film)
