# The library views without a window of the program: the filmstrip's tile
# painting (a 1920 x 1080 grid page of tiles at device pixel ratio 1 and 2,
# cold, scaling every thumbnail, and warm, served from the pixmap cache);
# browse stepping with the neighbours decoded; the tally of 20,000 pictures
# and the search pop-up narrowing 5,000 entries; and the preset views' share
# of a Document change with 300 presets and 200 History steps; and a folder
# of 20,000 small pictures set again with its facts and thumbnails cached
# (to the strip's first paint, and the longest GUI stall while its
# subfolders arrive).
halvex_bench(bench_libviews SOURCES ${CMAKE_SOURCE_DIR}/bench/libviews/main.cpp
  ${CMAKE_SOURCE_DIR}/bench/libviews/bench_tiles.cpp ${CMAKE_SOURCE_DIR}/bench/libviews/bench_browse.cpp
  ${CMAKE_SOURCE_DIR}/bench/libviews/bench_filters.cpp ${CMAKE_SOURCE_DIR}/bench/libviews/bench_presets.cpp
  ${CMAKE_SOURCE_DIR}/bench/libviews/bench_folder.cpp
  LIBS halvex_library_views halvex_inspector halvex_document Qt6::Test)
target_include_directories(bench_libviews PRIVATE ${CMAKE_SOURCE_DIR}/tests)
