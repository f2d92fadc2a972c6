# Writers of exports and derived DNGs, and the export's resize and sharpening.
halvex_bench(bench_io_writers SOURCES ${CMAKE_SOURCE_DIR}/bench/io/writers.cpp LIBS halvex_io)
