# The full-resolution export of a 24-megapixel DNG to JPEG beside Debian's
# dcraw_emu on the same file, and the interactive render of a 1024-pixel
# picture after a slider change (full and half resolution).
if(TARGET halvex_test_dng)
  halvex_bench(bench_render SOURCES ${CMAKE_SOURCE_DIR}/bench/render/bench_render.cpp
    LIBS halvex_engine halvex_test_dng Qt6::Gui)
endif()
# The same export with the worker pool's calls run on oneTBB's parallel_for.
if(TARGET halvex_test_dng)
  find_package(TBB REQUIRED)
  halvex_bench(bench_render_tbb SOURCES ${CMAKE_SOURCE_DIR}/bench/render/bench_render.cpp
    ${CMAKE_SOURCE_DIR}/bench/common/TbbPieces.cpp LIBS halvex_engine halvex_test_dng Qt6::Gui TBB::tbb)
  target_link_options(bench_render_tbb PRIVATE
    "LINKER:--wrap=_ZN7workers6detail9runPiecesEiiPFvPviES1_")
endif()
