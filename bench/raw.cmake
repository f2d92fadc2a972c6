# RAW opening and the CPU decode on a 24-megapixel DNG, and the mosaic-reader
# fuzzer.
if(TARGET halvex_test_dng)
  halvex_bench(bench_decode SOURCES ${CMAKE_SOURCE_DIR}/bench/raw/bench_decode.cpp LIBS halvex_raw halvex_test_dng)
endif()

# The fuzzer is built with clang by its own command (halvex_clang_fuzzer);
# CI only links it: `cmake --build build --target run_fuzz_mosaic` builds it,
# writes its seed corpus (our fixtures and, where they are, the real samples
# that fit) and fuzzes for HALVEX_FUZZ_SECONDS (default 60)
# seconds. A crash, timeout, allocation over the limit or undefined behaviour
# ends the run with the input saved in build/fuzz and the target
# failing.
if(HALVEX_CLANGXX AND TARGET halvex_test_dng)
  halvex_clang_fuzzer(fuzz_mosaic ENTRY bench/raw/fuzz_mosaic.cpp DIR fuzz
    FROM halvex_raw halvex_raw_tags halvex_raw_rawspeed halvex_picture_readers halvex_tiff halvex_platform_base
    LINK ${HALVEX_RAWSPEED_BUILD}/librawspeed.a $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui>
      -lraw_r -ljxl -ljxl_threads -lpugixml -ljpeg -lz -ltbb -lgomp -lpthread)
  set(_fuzzer ${HALVEX_FUZZER})

  add_executable(fuzz_mosaic_seeds ${CMAKE_SOURCE_DIR}/bench/raw/fuzz_seeds.cpp)
  target_link_libraries(fuzz_mosaic_seeds PRIVATE halvex_test_dng)
  set_target_properties(fuzz_mosaic_seeds PROPERTIES EXCLUDE_FROM_ALL ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_custom_target(run_fuzz_mosaic
    COMMAND fuzz_mosaic_seeds ${CMAKE_BINARY_DIR}/fuzz/corpus ${HALVEX_SAMPLES_DIR}
    COMMAND ${CMAKE_COMMAND} -E env HALVEX_FUZZ_ROADS=1 HALVEX_FUZZ_CAMERAS=${HALVEX_CAMERAS_XML}
      ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${_fuzzer} ${CMAKE_BINARY_DIR}/fuzz/corpus
    DEPENDS fuzz_mosaic fuzz_mosaic_seeds
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
    USES_TERMINAL)
endif()

# The camera-profile reader's fuzzer, built the same way: `cmake --build
# build --target run_fuzz_profile` seeds it with the saved corpus and Debian's
# real profiles (rawtherapee-data) and fuzzes for HALVEX_FUZZ_SECONDS.
if(HALVEX_CLANGXX)
  halvex_clang_fuzzer(fuzz_profile ENTRY bench/raw/fuzz_profile.cpp DIR fuzz-profile
    FROM halvex_raw halvex_raw_tags halvex_tiff halvex_platform_base
    LINK $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui> -lraw_r -ljpeg -lz -ltbb -lpthread)
  add_custom_target(run_fuzz_profile
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/bench/raw/profile-corpus
      ${CMAKE_BINARY_DIR}/fuzz-profile/corpus
    COMMAND sh -c "cp /usr/share/rawtherapee/dcpprofiles/*.dcp corpus/ 2>/dev/null || true"
    COMMAND ${CMAKE_COMMAND} -E env HALVEX_FUZZ_MAX_LEN=1200000
      ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${HALVEX_FUZZER} ${CMAKE_BINARY_DIR}/fuzz-profile/corpus
    DEPENDS fuzz_profile
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-profile
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_profile)
endif()
