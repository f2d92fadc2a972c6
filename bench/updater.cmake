# The installer download: a 200 MB installer over loopback HTTP, hashed and
# written piece by piece on the GUI thread (the server runs on a thread of its
# own), with the growth of the peak memory; and the fuzzer of the update
# feed's readers and the socket diagnostics reader.
halvex_bench(bench_net SOURCES ${CMAKE_SOURCE_DIR}/bench/updater/bench_download.cpp LIBS halvex_net)

# Built with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer,
# every finding fatal) against Qt Core by its own command, never by CI:
# `cmake --build build --target run_fuzz_net` builds it and fuzzes for
# HALVEX_FUZZ_SECONDS (default 60) from a few hand-written feeds.
if(HALVEX_CLANGXX)
  halvex_clang_fuzzer(fuzz_net ENTRY bench/updater/fuzz_net.cpp DIR fuzz-net
    FROM halvex_net halvex_platform_base LINK $<TARGET_LINKER_FILE:Qt6::Core>)
  set(_net_fuzzer ${HALVEX_FUZZER})
  add_custom_target(run_fuzz_net
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/bench/updater/seeds ${CMAKE_BINARY_DIR}/fuzz-net/corpus
    COMMAND ${CMAKE_SOURCE_DIR}/bench/raw/run_fuzz.sh ${_net_fuzzer} ${CMAKE_BINARY_DIR}/fuzz-net/corpus
    DEPENDS fuzz_net
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-net
    USES_TERMINAL)
  add_dependencies(bench run_fuzz_net)
endif()
