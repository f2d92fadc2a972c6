# The canvas's image maths without a window: the fit image of a new 2048-px
# preview at dpr 1 and 2, the dust map, the brush overlay rebuild and a crop
# drag pushed against the straightened border.
halvex_bench(bench_canvas SOURCES ${CMAKE_SOURCE_DIR}/bench/canvas/bench_canvas.cpp LIBS halvex_canvas)
