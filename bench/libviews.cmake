# The filmstrip's tile painting without a window: a 1920 x 1080 grid page of
# tiles at device pixel ratio 1 and 2, cold (scaling every thumbnail) and
# warm (served from the pixmap cache).
halvex_bench(bench_libviews SOURCES ${CMAKE_SOURCE_DIR}/bench/libviews/bench_tiles.cpp LIBS halvex_library_views)
