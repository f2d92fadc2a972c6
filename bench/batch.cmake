# The command line's batch export of ten 24-megapixel DNGs: time per picture,
# pictures per second and the program's peak memory, on all workers and on one.
if(TARGET halvex_test_dng)
  halvex_bench(bench_batch SOURCES ${CMAKE_SOURCE_DIR}/bench/batch/bench_batch.cpp
    LIBS halvex_test_dng Qt6::Core)
  add_dependencies(bench_batch halvex)
endif()

# Edits files made to cost render time, exported on a small DNG: seconds per
# export of a 20,000-point stroke at the largest brush and of 10,000 spots.
if(TARGET halvex_test_dng)
  halvex_bench(bench_hostile_edits SOURCES ${CMAKE_SOURCE_DIR}/bench/batch/bench_hostile_edits.cpp
    LIBS halvex_test_dng Qt6::Core)
  target_compile_definitions(bench_hostile_edits PRIVATE HALVEX_SAMPLES_DIR="${HALVEX_SAMPLES_DIR}")
  add_dependencies(bench_hostile_edits halvex)
endif()

# Edits files whose undo history is as long as the reader takes, and a
# fallback file the reader cuts back: export seconds and peak memory on the
# 550D chart and on 24 MP, and the history read and saved in process.
if(TARGET halvex_test_dng)
  halvex_bench(bench_hostile_history SOURCES ${CMAKE_SOURCE_DIR}/bench/batch/bench_hostile_history.cpp
    LIBS halvex_test_dng halvex_recipe Qt6::Core)
  target_compile_definitions(bench_hostile_history PRIVATE HALVEX_SAMPLES_DIR="${HALVEX_SAMPLES_DIR}")
  add_dependencies(bench_hostile_history halvex)
endif()

# Edits files near the reader's limit that it takes whole: a save of 150
# quiet brush masks of 10,000 strokes each, and an opening of 2.1 million
# tiny snapshots, run by the program: wall, CPU seconds and peak memory.
if(TARGET halvex_test_dng)
  halvex_bench(bench_large_edits SOURCES ${CMAKE_SOURCE_DIR}/bench/batch/bench_large_edits.cpp
    LIBS halvex_recipe Qt6::Core)
  target_compile_definitions(bench_large_edits PRIVATE HALVEX_SAMPLES_DIR="${HALVEX_SAMPLES_DIR}")
  add_dependencies(bench_large_edits halvex)
endif()
