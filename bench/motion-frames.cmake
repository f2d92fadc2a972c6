# The video frame pipeline on the CPU road (the road of a machine without a
# GPU): the grade, luma and chroma kernels alone at UHD, the viewer's frame
# from UHD to 1920x1080, the export's planes, and the 65-point bake of the
# print look beside a 1024-pixel film render. Each with 8 workers and one.
halvex_bench(bench_motion_frames SOURCES ${CMAKE_SOURCE_DIR}/bench/motion-frames/motion_frames.cpp
  LIBS halvex_motion)
