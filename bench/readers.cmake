# The XMP packet reader's fuzzer (sidecars and the packets inside JPEG, TIFF,
# PNG and DNG files), built the same way: `cmake --build build --target
# run_fuzz_xmp` seeds it with the saved corpus and the heads of the real
# samples (as DNG pictures) and fuzzes for HALVEX_FUZZ_SECONDS.
if(HALVEX_CLANGXX)
  halvex_clang_fuzzer(fuzz_xmp ENTRY bench/readers/fuzz_xmp.cpp DIR fuzz-xmp
    FROM halvex_picture_readers halvex_tiff halvex_raw_tags halvex_platform_base
    LINK $<TARGET_LINKER_FILE:Qt6::Core> $<TARGET_LINKER_FILE:Qt6::Gui> -lraw_r -ljxl -lpugixml -ljpeg -ltbb
      -lpthread)
  add_custom_target(run_fuzz_xmp
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/bench/readers/xmp-corpus
      ${CMAKE_BINARY_DIR}/fuzz-xmp/corpus
    COMMAND ${CMAKE_SOURCE_DIR}/bench/readers/xmp_seeds.sh ${HALVEX_SAMPLES_DIR} ${CMAKE_BINARY_DIR}/fuzz-xmp/corpus
    COMMAND ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${HALVEX_FUZZER} ${CMAKE_BINARY_DIR}/fuzz-xmp/corpus
    DEPENDS fuzz_xmp
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-xmp
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_xmp)
endif()
