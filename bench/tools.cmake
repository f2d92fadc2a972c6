# The Document's automatic level and crop on the 24-megapixel DNG, and a
# 20-point brush stroke committed as one undo step.
if(TARGET halvex_test_dng)
  halvex_bench(bench_tools SOURCES ${CMAKE_SOURCE_DIR}/bench/tools/bench_tools.cpp
    LIBS halvex_document halvex_test_dng Qt6::Gui)
endif()
