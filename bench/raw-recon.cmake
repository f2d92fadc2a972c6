# RAW reconstruction on a 24-megapixel mosaic: the named demosaics and the
# opposed highlight rebuild.
halvex_bench(bench_raw_recon SOURCES ${CMAKE_SOURCE_DIR}/bench/raw/bench_reconstruction.cpp LIBS halvex_raw)
