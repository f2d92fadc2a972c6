# The detail operations on a 6000 x 4000 seeded scene: overshoot repair per
# pixel; noise estimate, false colour, noise reductions, capture sharpening and
# defringe per pass. HALVEX_WORKERS=1 measures one core.
halvex_bench(bench_detail SOURCES ${CMAKE_SOURCE_DIR}/bench/detail/bench_detail.cpp LIBS halvex_ops)
