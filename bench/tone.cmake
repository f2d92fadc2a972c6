# Tone operations on a 6000 x 4000 seeded scene: the per-pixel and box-mean
# passes, the one-thread steps, a drag step's map and the filmic rebuild.
# HALVEX_WORKERS=1 gives the one-core figures.
halvex_bench(bench_tone SOURCES ${CMAKE_SOURCE_DIR}/bench/tone/bench_tone.cpp LIBS halvex_ops)
