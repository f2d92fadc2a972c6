# Benchmarks of recipe/: the mask rasteriser and resampling through a frame
# geometry, on 24-megapixel planes.
halvex_bench(bench_recipe
  SOURCES recipe/bench_masks_and_geometry.cpp
  LIBS halvex_recipe)
