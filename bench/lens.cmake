# Lens corrections at 24 megapixels, on one thread and on all, and the
# lens-data fuzzer.
halvex_bench(bench_lens SOURCES ${CMAKE_SOURCE_DIR}/bench/lens/bench_lens.cpp LIBS halvex_ops halvex_raw)

# The fuzzer is built with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer, every finding fatal) by its own command, never
# by CI: `cmake --build build --target run_fuzz_lens` builds it, writes its
# seed corpus (the test-side byte builder's structures and the start of each
# real sample) and fuzzes for HALVEX_FUZZ_SECONDS (default 60) seconds; the
# bench target runs it too. The first crash, leak, timeout or allocation over
# the limits ends the run with the input saved in build/fuzz-lens.
if(HALVEX_CLANGXX)
  halvex_clang_fuzzer(fuzz_lens ENTRY bench/lens/fuzz_lens.cpp DIR fuzz-lens FROM halvex_ops:lens halvex_tiff)
  set(_lens_fuzzer ${HALVEX_FUZZER})

  add_executable(fuzz_lens_seeds ${CMAKE_SOURCE_DIR}/bench/lens/fuzz_lens_seeds.cpp)
  target_include_directories(fuzz_lens_seeds PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(fuzz_lens_seeds PROPERTIES EXCLUDE_FROM_ALL ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-lens)
  add_custom_target(run_fuzz_lens
    COMMAND ${CMAKE_COMMAND} -E env HALVEX_SAMPLES=${HALVEX_SAMPLES_DIR} $<TARGET_FILE:fuzz_lens_seeds>
      ${CMAKE_BINARY_DIR}/fuzz-lens/corpus
    COMMAND ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${_lens_fuzzer} ${CMAKE_BINARY_DIR}/fuzz-lens/corpus
    DEPENDS fuzz_lens fuzz_lens_seeds
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-lens
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_lens)
endif()
