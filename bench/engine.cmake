# The render engine on a 24-megapixel picture: scene syncs (from scratch,
# cached, drags), resolve and look preparation, and decoding through the engine.
if(TARGET halvex_test_dng)
  halvex_bench(bench_engine SOURCES ${CMAKE_SOURCE_DIR}/bench/engine/bench_engine.cpp
    LIBS halvex_engine halvex_test_dng Qt6::Gui)
endif()
