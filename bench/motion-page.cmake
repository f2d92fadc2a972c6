# The motion page's and the folder panel's widgets under the offscreen
# platform: the viewer painting a 1920 × 1080 frame, the grading panel's
# refresh on each change, the collections tree rebuilt with 1,000 entries and
# a 1 MiB changelog laid out in its window; and the program's "--play 10" of a
# 10 s 1080p clip at 24 fps (frames shown per second), on every core and on one.
halvex_bench(bench_motion_page SOURCES ${CMAKE_SOURCE_DIR}/bench/motionpage/bench_motion_page.cpp
  LIBS halvex_motion_ui halvex_library_views Qt6::Test)
add_dependencies(bench_motion_page halvex)
