# The full-resolution export of a 24-megapixel DNG to JPEG beside Debian's
# dcraw_emu on the same file, and the interactive render of a 1024-pixel
# picture after a slider change (full and half resolution).
if(TARGET halvex_test_dng)
  halvex_bench(bench_render SOURCES ${CMAKE_SOURCE_DIR}/bench/render/bench_render.cpp
    LIBS halvex_engine halvex_test_dng Qt6::Gui)
endif()
