# Tests of RAW opening, decode planning and the CPU decode, with their DNG fixtures.
add_library(halvex_test_dng STATIC ${CMAKE_CURRENT_LIST_DIR}/DngWriter.cpp ${CMAKE_CURRENT_LIST_DIR}/DngWriter.h)
target_include_directories(halvex_test_dng PUBLIC ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR})
target_link_libraries(halvex_test_dng PUBLIC Qt6::Core Qt6::Gui PkgConfig::JXL ZLIB::ZLIB)

halvex_test(tst_mosaicreaders SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mosaicreaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RawFixtures.h LIBS halvex_raw halvex_test_dng LABELS sanitize)
halvex_test(tst_colourmaths SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_colourmaths.cpp LIBS halvex_raw)
halvex_test(tst_cameracolour SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cameracolour.cpp LIBS halvex_raw LABELS sanitize)
halvex_test(tst_decodeplan SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_decodeplan.cpp LIBS halvex_raw halvex_test_dng LABELS sanitize)
# DNGs calibrated under two lights, on both roads.
halvex_test(tst_dualilluminant SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dualilluminant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RawFixtures.h LIBS halvex_raw halvex_test_dng LABELS sanitize)
halvex_test(tst_cpudecode SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cpudecode.cpp LIBS halvex_raw halvex_test_dng LABELS sanitize)
halvex_test(tst_cameraprofile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_cameraprofile.cpp LIBS halvex_raw LABELS sanitize)
halvex_test(tst_shotdata SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_shotdata.cpp LIBS halvex_raw)
halvex_test(tst_librawopen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_librawopen.cpp LIBS halvex_raw halvex_test_dng LABELS sanitize)
halvex_test(tst_dnglimits SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dnglimits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AllocationProbe.h LIBS halvex_raw halvex_test_dng LABELS sanitize OWN_EXECUTABLE)
# The real camera samples through both roads and the GPU decode, on lavapipe.
halvex_test(tst_realsamples SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_realsamples.cpp
  LIBS halvex_raw halvex_test_dng PLATFORM vkkhrdisplay ALONE)
if(TARGET tst_realsamples)
  target_compile_definitions(tst_realsamples PRIVATE HALVEX_CAMERAS_XML="${HALVEX_CAMERAS_XML}")
endif()

# The mosaic readers' fuzz entry point, built with the normal compiler and a
# replaying driver: its seed corpus (with the real samples' seeds), the saved
# findings beside the samples, both RAW roads and the camera previews on.
halvex_test(fuzz_mosaic_replay SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_mosaic_replay.cpp
  ${CMAKE_SOURCE_DIR}/bench/raw/fuzz_mosaic.cpp LIBS halvex_raw halvex_picture_readers halvex_test_dng
  ENV HALVEX_FUZZ_ROADS=1 HALVEX_FUZZ_CAMERAS=${HALVEX_CAMERAS_XML}
      HALVEX_FUZZ_REPLAY=${HALVEX_SAMPLES_DIR}/../fuzz-regressions
  LABELS sanitize OWN_EXECUTABLE)

# The camera-profile reader's fuzz entry point, replayed over its saved corpus
# (seeds and findings) and Debian's real profiles where installed.
halvex_test(fuzz_profile_replay SOURCES ${CMAKE_SOURCE_DIR}/bench/common/FuzzReplayMain.cpp
  ${CMAKE_SOURCE_DIR}/bench/raw/fuzz_profile.cpp LIBS halvex_raw
  ENV HALVEX_FUZZ_REPLAY=${CMAKE_SOURCE_DIR}/bench/raw/profile-corpus:/usr/share/rawtherapee/dcpprofiles
  LABELS sanitize OWN_EXECUTABLE)

# The thumbnail of a RAW without a usable preview, through the RAW road.
halvex_test(tst_developedthumbnail SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_developedthumbnail.cpp
  LIBS halvex_raw halvex_library)
# Older edits files of mirrored pictures, with the real reader of their orientation.
halvex_test(tst_oldermirrorededits SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_oldermirrorededits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RawFixtures.h LIBS halvex_raw halvex_recipe halvex_test_dng)
