# The features overview's slide art: one frame of each painter at 836 x 340
# (a 16 ms timer drives them). With --save-frames=<folder> it also writes
# one frame of each painter there for a look.
halvex_bench(bench_tours SOURCES ${CMAKE_SOURCE_DIR}/bench/tours/bench_tours.cpp LIBS halvex_tours)

# The program's scripted runs on a 24 MP DNG under Xvfb: the full-resolution
# JPEG export beside dcraw_emu, the drag benchmark on two sliders, the zoom
# with detail edits and the open time; on every core and on one.
if(TARGET halvex_test_dng)
  halvex_bench(bench_scripted_runs SOURCES ${CMAKE_SOURCE_DIR}/bench/tours/bench_scripted_runs.cpp
    LIBS halvex_test_dng Qt6::Core Qt6::Test)
  target_include_directories(bench_scripted_runs PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(bench_scripted_runs halvex)
endif()
