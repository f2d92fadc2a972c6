# The stock report: the sample chart exported through every film and paper
# pairing of the pack, measured, with a contact sheet.
halvex_bench(bench_stock_report SOURCES ${CMAKE_SOURCE_DIR}/bench/film/stock_report.cpp LIBS Qt6::Gui)
add_dependencies(bench_stock_report halvex halvex_packs halvex_sample_picture)
