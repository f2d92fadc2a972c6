# The film passes' heavier kernels (blur, effects chain, development, digital
# print), each alone on the compute device (lavapipe here).
halvex_bench(bench_film_passes SOURCES ${CMAKE_SOURCE_DIR}/bench/film/film_passes.cpp
  LIBS halvex_film)
