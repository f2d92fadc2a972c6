# The time from opening a 24-megapixel DNG to its first displayed render,
# through the Document and its render thread, on the CPU road.
if(TARGET halvex_test_dng)
  halvex_bench(bench_document SOURCES ${CMAKE_SOURCE_DIR}/bench/document/bench_document.cpp
    LIBS halvex_document halvex_test_dng Qt6::Gui)
endif()
