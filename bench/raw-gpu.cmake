# The GPU RAW decode of a 24-megapixel mosaic on the compute device (lavapipe
# on machines without a GPU). Runs with a Vulkan instance and no display.
halvex_bench(bench_raw_gpu SOURCES ${CMAKE_SOURCE_DIR}/bench/raw/bench_gpudecode.cpp
  LIBS halvex_raw halvex_platform Qt6::Gui)
