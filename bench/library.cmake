# The picture library: capture times and picture info of many files, the
# facts database, thumbnails from the cache and made anew; and the fuzzer of
# library/'s readers of outside bytes (EXIF, XMP, the JPEG XL previews).
halvex_bench(bench_library SOURCES ${CMAKE_SOURCE_DIR}/bench/library/bench_library.cpp
  LIBS halvex_library halvex_test_dng)

# Built with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer,
# every finding fatal) against Qt Core by its own command, never by CI:
# `cmake --build build --target run_fuzz_library` builds it and fuzzes for
# HALVEX_FUZZ_SECONDS (default 60) seconds from a seed corpus of the real
# samples' heads; the bench target runs it too.
find_program(HALVEX_CLANGXX clang++)
if(HALVEX_CLANGXX)
  set(_library_fuzz_sources
    ${CMAKE_SOURCE_DIR}/bench/library/fuzz_library.cpp
    ${CMAKE_SOURCE_DIR}/library/ExifHead.cpp
    ${CMAKE_SOURCE_DIR}/library/FactsExif.cpp
    ${CMAKE_SOURCE_DIR}/library/readers/XmpPacket.cpp
    ${CMAKE_SOURCE_DIR}/library/XmpKeywords.cpp
    ${CMAKE_SOURCE_DIR}/library/XmpTree.cpp
    ${CMAKE_SOURCE_DIR}/library/XmpFields.cpp
    ${CMAKE_SOURCE_DIR}/library/RatingLabel.cpp
    ${CMAKE_SOURCE_DIR}/library/readers/DngJxlPreview.cpp
    ${CMAKE_SOURCE_DIR}/tiff/TiffFile.cpp
    ${CMAKE_SOURCE_DIR}/tiff/ByteSource.cpp
    ${CMAKE_SOURCE_DIR}/platform/MemoryStatus.cpp
    ${CMAKE_SOURCE_DIR}/platform/RegularFile.cpp)
  halvex_fuzz_sources(${_library_fuzz_sources})
  get_target_property(_qt_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(_qt_gui_includes Qt6::Gui INTERFACE_INCLUDE_DIRECTORIES)
  set(_library_fuzz_includes)
  foreach(dir ${_qt_core_includes} ${_qt_gui_includes})
    list(APPEND _library_fuzz_includes -I${dir})
  endforeach()
  set(_library_fuzzer ${CMAKE_BINARY_DIR}/fuzz-library/fuzz_library)
  add_custom_command(OUTPUT ${_library_fuzzer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz-library
    COMMAND ${HALVEX_CLANGXX} -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined,float-cast-overflow
      -fno-sanitize-recover=all -I${CMAKE_SOURCE_DIR} ${_library_fuzz_includes} ${_library_fuzz_sources}
      $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui> -ljxl -lpugixml -o ${_library_fuzzer}
    DEPENDS ${_library_fuzz_sources}
    COMMENT "Building the library readers' fuzzer with clang"
    VERBATIM)
  add_custom_target(fuzz_library DEPENDS ${_library_fuzzer})
  add_custom_target(run_fuzz_library
    COMMAND ${CMAKE_SOURCE_DIR}/bench/library/library_seeds.sh ${HALVEX_SAMPLES_DIR}
      ${CMAKE_BINARY_DIR}/fuzz-library/corpus
    COMMAND ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${_library_fuzzer} ${CMAKE_BINARY_DIR}/fuzz-library/corpus
    DEPENDS fuzz_library
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-library
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_library)
endif()
