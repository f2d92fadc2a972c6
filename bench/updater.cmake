# The installer download: a 200 MB installer over loopback HTTP, hashed and
# written piece by piece on the GUI thread (the server runs on a thread of its
# own), with the growth of the peak memory; and the fuzzer of the update
# feed's readers and the socket diagnostics reader.
halvex_bench(bench_net SOURCES ${CMAKE_SOURCE_DIR}/bench/updater/bench_download.cpp LIBS halvex_net)

# Built with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer,
# every finding fatal) against Qt Core by its own command, never by CI:
# `cmake --build build --target run_fuzz_net` builds it and fuzzes for
# HALVEX_FUZZ_SECONDS (default 60) from a few hand-written feeds.
find_program(HALVEX_CLANGXX clang++)
if(HALVEX_CLANGXX)
  set(_net_fuzz_sources
    ${CMAKE_SOURCE_DIR}/bench/updater/fuzz_net.cpp
    ${CMAKE_SOURCE_DIR}/net/FeedReaders.cpp
    ${CMAKE_SOURCE_DIR}/platform/SocketOwner.cpp)
  halvex_fuzz_sources(${_net_fuzz_sources})
  get_target_property(_net_qt_core_includes Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  set(_net_fuzz_includes)
  foreach(dir ${_net_qt_core_includes})
    list(APPEND _net_fuzz_includes -I${dir})
  endforeach()
  set(_net_fuzzer ${CMAKE_BINARY_DIR}/fuzz-net/fuzz_net)
  add_custom_command(OUTPUT ${_net_fuzzer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz-net
    COMMAND ${HALVEX_CLANGXX} -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined,float-cast-overflow
      -fno-sanitize-recover=all -I${CMAKE_SOURCE_DIR} ${_net_fuzz_includes} ${_net_fuzz_sources}
      $<TARGET_LINKER_FILE:Qt6::Core> -o ${_net_fuzzer}
    DEPENDS ${_net_fuzz_sources}
    COMMENT "Building the update feed readers' fuzzer with clang"
    VERBATIM)
  add_custom_target(fuzz_net DEPENDS ${_net_fuzzer})
  add_custom_target(run_fuzz_net
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/bench/updater/seeds ${CMAKE_BINARY_DIR}/fuzz-net/corpus
    COMMAND ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${_net_fuzzer} ${CMAKE_BINARY_DIR}/fuzz-net/corpus
    DEPENDS fuzz_net
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-net
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_net)
endif()
