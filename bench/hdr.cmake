# The bracket merge and the retouch tools on 6000 x 4000 seeded pictures: box
# blur, alignment and gain of a frame, one merge add, shadow noise, the tone
# mappers (each with 8 workers and with 1), and heal spots and dust finding on
# one thread.
halvex_bench(bench_hdr SOURCES ${CMAKE_SOURCE_DIR}/bench/hdr/bench_hdr.cpp LIBS halvex_ops)
