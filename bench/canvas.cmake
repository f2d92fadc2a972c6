# The canvas's image maths without a window: the fit image of a new 2048-px
# preview at dpr 1 and 2, the dust map, the brush overlay rebuild and a crop
# drag pushed against the straightened border.
halvex_bench(bench_canvas SOURCES ${CMAKE_SOURCE_DIR}/bench/canvas/bench_canvas.cpp LIBS halvex_canvas)
# The canvas painting a real picture offscreen, at dpr 1 and then 2: a paint
# at fit, with 10 mask outlines and 50 spots, the application-wide event
# filter and the full-quality zoom's detail render (HALVEX_TIMING's line).
if(TARGET halvex_test_dng)
  halvex_bench(bench_canvas_paint SOURCES ${CMAKE_SOURCE_DIR}/bench/canvas/bench_canvas_paint.cpp
    LIBS halvex_canvas halvex_test_dng)
endif()
