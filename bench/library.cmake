# The picture library: capture times and picture info of many files, the
# facts database, thumbnails from the cache and made anew; and the fuzzer of
# the readers of outside bytes that the library calls (EXIF, XMP, the JPEG XL
# previews).
halvex_bench(bench_library SOURCES ${CMAKE_SOURCE_DIR}/bench/library/bench_library.cpp
  LIBS halvex_library halvex_test_dng)

# Built with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer,
# every finding fatal) against Qt Core by its own command, never by CI:
# `cmake --build build --target run_fuzz_library` builds it and fuzzes for
# HALVEX_FUZZ_SECONDS (default 60) seconds from a seed corpus of the real
# samples' heads; the bench target runs it too.
if(HALVEX_CLANGXX)
  halvex_clang_fuzzer(fuzz_library ENTRY bench/library/fuzz_library.cpp DIR fuzz-library
    FROM halvex_library halvex_picture_readers halvex_tiff halvex_platform_base
    LINK $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui> -ljxl -lpugixml)
  set(_library_fuzzer ${HALVEX_FUZZER})
  add_custom_target(run_fuzz_library
    COMMAND ${CMAKE_SOURCE_DIR}/bench/library/library_seeds.sh ${HALVEX_SAMPLES_DIR}
      ${CMAKE_BINARY_DIR}/fuzz-library/corpus
    COMMAND ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${_library_fuzzer} ${CMAKE_BINARY_DIR}/fuzz-library/corpus
    DEPENDS fuzz_library
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-library
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_library)
endif()
