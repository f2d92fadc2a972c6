# The worker pool's own cost: a call of empty pieces (8 and 64) on 8 workers,
# with the workers just back from the previous call and after they went to
# sleep, and the process CPU time each call costs; beside it oneTBB's
# parallel_for called directly on the same calls (the pool's own share of a
# call) and both on rows of a 24 MP float picture.
find_package(TBB REQUIRED)
halvex_bench(bench_workerpool SOURCES ${CMAKE_SOURCE_DIR}/bench/workerpool/bench_workerpool.cpp
  LIBS TBB::tbb)
# oneTBB's headers name a member `emit`, which the shared precompiled
# header's Qt defines as a macro: this benchmark parses its headers itself.
set_target_properties(bench_workerpool PROPERTIES HALVEX_PCH_EXECUTABLE OFF)
