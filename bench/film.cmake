# Film setup: building it for the default stocks, and its costly parts.
halvex_bench(bench_filmsetup SOURCES ${CMAKE_SOURCE_DIR}/bench/film/bench_filmsetup.cpp LIBS halvex_film halvex_recipe Qt6::Core)
add_dependencies(bench_filmsetup halvex_packs)

# The film pack reader's fuzzer, built with clang (halvex_clang_fuzzer):
# `cmake --build build --target run_fuzz_pack` seeds it with the shipped
# pack's files (pack_seeds.sh) and the saved corpus and fuzzes for
# HALVEX_FUZZ_SECONDS.
if(HALVEX_CLANGXX)
  halvex_clang_fuzzer(fuzz_pack ENTRY bench/film/fuzz_pack.cpp DIR fuzz-pack
    FROM halvex_film halvex_recipe halvex_platform_base
    LINK $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui> -ltbb -lpthread)
  add_custom_target(run_fuzz_pack
    COMMAND ${CMAKE_SOURCE_DIR}/bench/film/pack_seeds.sh ${HALVEX_APP_DIR}/packs ${CMAKE_BINARY_DIR}/fuzz-pack/corpus
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/bench/film/pack-corpus
      ${CMAKE_BINARY_DIR}/fuzz-pack/corpus
    COMMAND ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${HALVEX_FUZZER} ${CMAKE_BINARY_DIR}/fuzz-pack/corpus
    DEPENDS fuzz_pack halvex_packs
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-pack
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_pack)
endif()
