# White-balance picks on a 24-megapixel DNG opened by the Document, on the
# CPU road: the pick and automatic white balance to their applied step.
if(TARGET halvex_test_dng)
  halvex_bench(bench_pickers SOURCES ${CMAKE_SOURCE_DIR}/bench/pickers/bench_whitebalance_pick.cpp
    LIBS halvex_document halvex_test_dng Qt6::Gui)
endif()
