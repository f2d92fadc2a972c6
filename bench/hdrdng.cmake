# The HDR merge DNG of five 6000 x 4000 frames (ev -2 .. +2, shifted), from
# the decoded frames to the written DNG: the frames' making is left out of the
# time. Reports the process's peak memory. Arg: worker count (0 = all).
halvex_bench(bench_hdrdng SOURCES ${CMAKE_SOURCE_DIR}/bench/hdrdng/bench_hdrdng.cpp
  LIBS halvex_engine halvex_raw halvex_io halvex_platform)
