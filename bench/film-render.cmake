# The film renderer on the compute device (lavapipe here): the default recipe's
# film and paper at 1024 and 2560 pixels on the long side, first frame and steady.
halvex_bench(bench_film_render SOURCES ${CMAKE_SOURCE_DIR}/bench/film/film_render.cpp
  LIBS halvex_film halvex_recipe)
