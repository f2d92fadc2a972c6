# Benchmarks of recipe/: the mask rasteriser and resampling through a frame
# geometry, on 24-megapixel planes.
halvex_bench(bench_recipe
  SOURCES recipe/bench_masks_and_geometry.cpp
  LIBS halvex_recipe)

# The edits-file and recipe JSON readers' fuzzer, built with clang
# (halvex_clang_fuzzer): `cmake --build build --target run_fuzz_recipe` seeds
# it with a few written edits files and the saved corpus and fuzzes for
# HALVEX_FUZZ_SECONDS.
if(HALVEX_CLANGXX)
  halvex_clang_fuzzer(fuzz_recipe ENTRY bench/recipe/fuzz_recipe.cpp DIR fuzz-recipe
    FROM halvex_recipe halvex_platform_base
    LINK $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui> -ltbb -lpthread)
  add_executable(fuzz_recipe_seeds ${CMAKE_SOURCE_DIR}/bench/recipe/fuzz_recipe_seeds.cpp)
  target_link_libraries(fuzz_recipe_seeds PRIVATE halvex_recipe)
  set_target_properties(fuzz_recipe_seeds PROPERTIES EXCLUDE_FROM_ALL ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-recipe)
  add_custom_target(run_fuzz_recipe
    COMMAND fuzz_recipe_seeds ${CMAKE_BINARY_DIR}/fuzz-recipe/corpus
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/bench/recipe/recipe-corpus
      ${CMAKE_BINARY_DIR}/fuzz-recipe/corpus
    COMMAND ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${HALVEX_FUZZER} ${CMAKE_BINARY_DIR}/fuzz-recipe/corpus
    DEPENDS fuzz_recipe fuzz_recipe_seeds
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-recipe
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_recipe)
endif()
