# RAW opening and the CPU decode on a 24-megapixel DNG, and the mosaic-reader
# fuzzer.
if(TARGET halvex_test_dng)
  halvex_bench(bench_decode SOURCES ${CMAKE_SOURCE_DIR}/bench/raw/bench_decode.cpp LIBS halvex_raw halvex_test_dng)
endif()

# The fuzzer is built with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer, every finding fatal) by its own command,
# never by CI: `cmake --build build --target run_fuzz_mosaic` builds it, writes
# its seed corpus and fuzzes for HALVEX_FUZZ_SECONDS (default 60) seconds. A
# crash, timeout, allocation over the limit or undefined behaviour ends the run
# with the input saved in build/fuzz and the target failing.
find_program(HALVEX_CLANGXX clang++)
if(HALVEX_CLANGXX AND TARGET halvex_test_dng)
  set(_fuzz_sources
    ${CMAKE_SOURCE_DIR}/bench/raw/fuzz_mosaic.cpp
    ${CMAKE_SOURCE_DIR}/tiff/TiffFile.cpp
    ${CMAKE_SOURCE_DIR}/tiff/ByteSource.cpp
    ${CMAKE_SOURCE_DIR}/raw/tiff/LibRawChecks.cpp
    ${CMAKE_SOURCE_DIR}/raw/dng/DngImage.cpp
    ${CMAKE_SOURCE_DIR}/raw/dng/DngTags.cpp
    ${CMAKE_SOURCE_DIR}/raw/MemoryCheck.cpp
    ${CMAKE_SOURCE_DIR}/platform/MemoryStatus.cpp
    ${CMAKE_SOURCE_DIR}/platform/HugePages.cpp
    ${CMAKE_SOURCE_DIR}/platform/UnsetBuffer.cpp
    ${CMAKE_SOURCE_DIR}/platform/WorkerPool.cpp
    ${CMAKE_SOURCE_DIR}/raw/libraw/LibRawRoad.cpp
    ${CMAKE_SOURCE_DIR}/raw/libraw/ShotData.cpp
    ${CMAKE_SOURCE_DIR}/raw/libraw/LibRawOpen.cpp
    ${CMAKE_SOURCE_DIR}/raw/RawSpeedRoad.cpp
    ${CMAKE_SOURCE_DIR}/raw/rawspeed/RawSpeedDecoder.cpp)
  halvex_fuzz_sources(${_fuzz_sources})
  set(_fuzzer ${CMAKE_BINARY_DIR}/fuzz/fuzz_mosaic)
  add_custom_command(OUTPUT ${_fuzzer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz
    COMMAND ${HALVEX_CLANGXX} -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined,float-cast-overflow
      -fno-sanitize-recover=all
      -I${CMAKE_SOURCE_DIR} -isystem ${HALVEX_RAWSPEED_SRC}/src/librawspeed -isystem ${HALVEX_RAWSPEED_SRC}/src/external
      -isystem ${HALVEX_RAWSPEED_BUILD}/src
      "-isystem$<JOIN:$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>,;-isystem>"
      ${_fuzz_sources} ${HALVEX_RAWSPEED_BUILD}/librawspeed.a $<TARGET_FILE:Qt6::Core>
      -lraw_r -ljxl -ljxl_threads -lpugixml -ljpeg -lz -ltbb -lpthread -o ${_fuzzer}
    DEPENDS ${_fuzz_sources}
    COMMENT "Building the mosaic-reader fuzzer with clang"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  add_custom_target(fuzz_mosaic DEPENDS ${_fuzzer})

  add_executable(fuzz_mosaic_seeds ${CMAKE_SOURCE_DIR}/bench/raw/fuzz_seeds.cpp)
  target_link_libraries(fuzz_mosaic_seeds PRIVATE halvex_test_dng)
  set_target_properties(fuzz_mosaic_seeds PROPERTIES EXCLUDE_FROM_ALL ON
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_custom_target(run_fuzz_mosaic
    COMMAND fuzz_mosaic_seeds ${CMAKE_BINARY_DIR}/fuzz/corpus
    COMMAND ${CMAKE_COMMAND} -E env HALVEX_FUZZ_ROADS=1 HALVEX_FUZZ_CAMERAS=${HALVEX_CAMERAS_XML}
      ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${_fuzzer} ${CMAKE_BINARY_DIR}/fuzz/corpus
    DEPENDS fuzz_mosaic fuzz_mosaic_seeds
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
    USES_TERMINAL)
endif()
