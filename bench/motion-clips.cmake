# Clip input, the movie writer and clip sound, on clips made at bench time with ffmpeg.
halvex_bench(bench_motion_clips SOURCES ${CMAKE_SOURCE_DIR}/bench/motion-clips/bench_motion_clips.cpp
  LIBS halvex_motion PkgConfig::FFMPEG Qt6::Core)
