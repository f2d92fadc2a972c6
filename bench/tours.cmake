# The features overview's slide art: one frame of each painter at 836 x 340
# (a 16 ms timer drives them). With --save-frames=<folder> it also writes
# one frame of each painter there for a look.
halvex_bench(bench_tours SOURCES ${CMAKE_SOURCE_DIR}/bench/tours/bench_tours.cpp LIBS halvex_tours)
