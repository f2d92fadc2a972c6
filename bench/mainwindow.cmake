# The main window offscreen on the real Document: building it (the part of
# start-up the window takes), the work of one Document change, the titles
# alone, a keystroke in the Export dialog's name field, and Picture on White
# painting a 24 MP picture at 1920 x 1080; with a
# 24 MP DNG open, a Document change and a 60-step exposure drag; and the
# program's start to its shown window, on every core and on one.
if(TARGET halvex_test_dng)
  halvex_bench(bench_mainwindow SOURCES ${CMAKE_SOURCE_DIR}/bench/mainwindow/bench_mainwindow.cpp
    LIBS halvex_mainwindow halvex_test_dng)
  add_dependencies(bench_mainwindow halvex)
endif()
