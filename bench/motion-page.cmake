# The motion page's and the folder panel's widgets under the offscreen
# platform: the viewer painting a 1920 × 1080 frame, the grading panel's
# refresh on each change, the collections tree rebuilt with 1,000 entries and
# a 1 MiB changelog laid out in its window.
halvex_bench(bench_motion_page SOURCES ${CMAKE_SOURCE_DIR}/bench/motionpage/bench_motion_page.cpp
  LIBS halvex_motion_ui halvex_library_views Qt6::Test)
