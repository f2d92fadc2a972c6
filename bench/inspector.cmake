# The develop panel on the scripted engine: its build steps, a bound
# slider's drag step with the full refresh, and a search keystroke.
halvex_bench(bench_inspector SOURCES ${CMAKE_SOURCE_DIR}/bench/inspector/bench_inspector.cpp
  LIBS halvex_inspector Qt6::Test)
# The develop panel on the scripted Document, offscreen: a refresh that
# rebuilds no list with 30 masks, a selection that rebuilds the mask lists, a
# drag step of an open mask row's slider with the full refresh, the History
# list of 200 steps walked one step, and the control link's "describe" and
# "adjust".
halvex_bench(bench_inspector_masks SOURCES ${CMAKE_SOURCE_DIR}/bench/inspector/bench_inspector_masks.cpp
  LIBS halvex_inspector Qt6::Test)
target_include_directories(bench_inspector_masks PRIVATE ${CMAKE_SOURCE_DIR}/tests)
