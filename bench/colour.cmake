# The colour operations on a seeded 6000 x 4000 scene: per-pixel steps,
# neighbourhood passes and the colour mixer's table. Run once as is (all
# cores) and once with HALVEX_WORKERS=1.
halvex_bench(bench_colour SOURCES ${CMAKE_SOURCE_DIR}/bench/colour/bench_colour.cpp LIBS halvex_ops Qt6::Gui)
