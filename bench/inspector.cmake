# The develop panel on the scripted engine: its build steps, a bound
# slider's drag step with the full refresh, and a search keystroke.
halvex_bench(bench_inspector SOURCES ${CMAKE_SOURCE_DIR}/bench/inspector/bench_inspector.cpp
  LIBS halvex_inspector Qt6::Test)
