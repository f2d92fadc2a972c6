# The control widgets under the offscreen platform: refreshing 100 slider rows
# with unchanged values, one paint each of a slider row, a section, the
# histogram and a curves graph at device pixel ratio 2, and the colour wheel's
# image rebuilt.
halvex_bench(bench_ui SOURCES ${CMAKE_SOURCE_DIR}/bench/ui/bench_ui.cpp LIBS halvex_ui)
