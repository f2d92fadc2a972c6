# Geometry on a 24-megapixel picture: the perspective warp, the level and crop
# analyses, the line segments and the upright solve.
halvex_bench(bench_geometry SOURCES ${CMAKE_SOURCE_DIR}/bench/geometry/bench_geometry.cpp LIBS halvex_ops)
