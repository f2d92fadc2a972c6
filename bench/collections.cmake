# The catalog link: import from a generated 100,000-photo catalog with 20
# smart collections, a send of 1,000 pictures, and the three-way merge of two
# 50,000-path lists. All on one thread.
halvex_bench(bench_collections SOURCES ${CMAKE_SOURCE_DIR}/bench/collections/bench_collections.cpp LIBS halvex_library)
target_compile_definitions(bench_collections PRIVATE HALVEX_CATALOG_SCRIPT="${CMAKE_SOURCE_DIR}/tests/collections/catalog.sql")
