# Helpers shared by the folders' CMakeLists.

# halvex_unity(TARGET): each compiler run first loads a large precompiled
# header, seconds of CPU before it reads a line of ours, so a library's
# sources are compiled sixteen at a time in one run (a unity build), which
# takes most of that load off their compile time (units of sixteen beat units
# of eight too; the test command prints each phase's CPU time to compare).
# A source Highway includes once per instruction set (HWY_TARGET_INCLUDE) stays a unit of its own, as do
# sources with options of their own (CMake leaves those out itself).
option(HALVEX_UNITY "Compile each library's sources sixteen at a time" ON)
# 0 puts all of a library in one unit: a check that no two sources clash.
set(HALVEX_UNITY_BATCH 16 CACHE STRING "Sources per unit of a unity build")
# The same for the tests of one test executable (see _halvex_grouped_test).
set(HALVEX_UNITY_TEST_BATCH 16 CACHE STRING "Tests per unit of a unity build")
function(halvex_unity target)
  if(NOT HALVEX_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${HALVEX_UNITY_BATCH})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    file(STRINGS ${path} own_dispatch REGEX "HWY_TARGET_INCLUDE" LIMIT_COUNT 1)
    if(own_dispatch)
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# halvex_sanitize_optimised(TARGET source ...): sources of TARGET compiled at
# -O1 in the sanitizer build, where the rest stays unoptimised (faster to
# compile, and its reports read best): the Highway kernels and plain pixel
# loops the sanitizer tests spend most of their time in. Unoptimised, each
# Highway operation is a call of its own, and those tests spent five sixths of
# their time in them; at -O1 AddressSanitizer takes several times as long to
# compile a kernel, so the kernels they seldom run stay as they are. The
# option is added once every folder is read, as a folder may still set a
# source's options of its own after this call.
function(halvex_sanitize_optimised target)
  if(NOT HALVEX_SANITIZE)
    return()
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source ${ARGN})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    # A deferred call reads its variables when it runs: the values go in now.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL
      set_property SOURCE [[${path}]] TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -O1)")
  endforeach()
endfunction()

# halvex_folder_library(NAME [EXCLUDE file ...] LIBS ... [PRIVATE_LIBS ...]):
# one static library per source folder, made of every .cpp and .h under it (so
# parallel work in one folder never fights over a source list). LIBS are what
# its headers need too, PRIVATE_LIBS what only its sources use. A folder
# without sources yet is an interface library. Include paths are rooted at the
# repository, so code says #include "recipe/Recipe.h".
function(halvex_folder_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  # A subfolder with a CMakeLists.txt of its own is a library of its own
  # (ui/canvas/, ui/inspector/, ...): its files are not this folder's.
  file(GLOB_RECURSE nested_lists ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(nested ${nested_lists})
    get_filename_component(nested_dir ${nested} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${nested_dir}/")
  endforeach()
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    foreach(excluded ${ARG_EXCLUDE})
      list(REMOVE_ITEM headers ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    foreach(nested ${nested_lists})
      get_filename_component(nested_dir ${nested} DIRECTORY)
      list(FILTER headers EXCLUDE REGEX "^${nested_dir}/")
    endforeach()
    add_library(${name} STATIC ${sources} ${headers})
    halvex_unity(${name})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
    halvex_moc(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# halvex_test(NAME SOURCES ... LIBS ... [PLATFORM offscreen|vkkhrdisplay|minimal]
#             [ENV k=v ...] [LABELS ...] [SANITIZE_CASES ...] [TIMEOUT s]
#             [COST s] [CASES ...] [OWN_EXECUTABLE] [ALONE])
# A Qt Test program registered with CTest as NAME. The tests of one folder
# share one executable in the application folder (halvex_tests_<folder>):
# each test's sources are an object library NAME, compiled with its main
# renamed, and the shared executable's own main runs the test named by its
# first argument, so CTest still runs every test in a process of its own.
# Linking the engine once per folder instead of once per test is what keeps
# the build short. target_* commands on NAME still reach the test's sources;
# run a test again with other arguments or environment through
# halvex_test_variant, not add_test. A test that changes the whole program
# (replaces operator new, say) asks for OWN_EXECUTABLE; one whose target gets
# options of its own after this call asks for ALONE (see _halvex_grouped_test).
# The sanitizer build ignores the leaks listed in tests/lsan.supp (third-party
# code only).
# PLATFORM picks the Qt platform plugin: widgets draw on "offscreen" (the
# default), compute tests need "vkkhrdisplay" for a Vulkan instance without a
# display. The label "sanitize" marks tests that the sanitizer build runs;
# SANITIZE_CASES, where given, are the only cases it runs of a slow suite;
# CASES, where given, the only cases the test runs (a long suite split into
# entries with halvex_test_variant, each within its time limit). COST, given
# to the longest tests, is about the seconds one takes: a fresh build folder
# has no record of test times, and without it CTest could start the longest
# test last and leave the run waiting on it alone.
# Like the program, the tests' large blocks come from huge pages
# (GLIBC_TUNABLES; the sanitizers bring their own allocator).
# Tests read the real camera samples from HALVEX_SAMPLES: by default the shared
# folder beside the checkout.
set(HALVEX_SAMPLES_DIR "${CMAKE_SOURCE_DIR}/../shared/raw-samples" CACHE PATH
  "Folder of the real camera RAW samples that the tests read")
add_custom_target(halvex_sanitize_tests)

# Qt Test as every test links it. Qt6::Test itself defines the test's build
# and source folders in every test (for QFINDTESTDATA, which no test uses):
# with them no two test folders could share the precompiled header, nor two
# checkouts their compiler cache. Every test sees the same Qt modules for the
# same reason: Qt Test's headers change with the modules linked.
add_library(halvex_qt_test INTERFACE)
target_link_libraries(halvex_qt_test INTERFACE $<LINK_ONLY:Qt6::Test> Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
target_include_directories(halvex_qt_test SYSTEM INTERFACE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(halvex_qt_test INTERFACE QT_TESTLIB_LIB)

# The shared executable of the calling folder's tests, made on first use, or
# with an ALONE name the executable of that test alone.
function(_halvex_test_program out alone)
  file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(MAKE_C_IDENTIFIER "halvex_tests_${folder}${alone}" program)
  if(NOT TARGET ${program})
    if(NOT TARGET halvex_test_dispatch)
      add_library(halvex_test_dispatch OBJECT ${CMAKE_SOURCE_DIR}/tests/TestDispatch.cpp)
      target_link_libraries(halvex_test_dispatch PRIVATE Qt6::Core hwy)
      target_compile_options(halvex_test_dispatch PRIVATE -Wall -Wextra)
      set_target_properties(halvex_test_dispatch PROPERTIES AUTOMOC OFF)
    endif()
    # The table of the folder's tests, written once every halvex_test of the
    # folder has added its name.
    set(table ${CMAKE_CURRENT_BINARY_DIR}/${program}_table.cpp)
    set(names "$<TARGET_PROPERTY:${program},HALVEX_TESTS>")
    file(GENERATE OUTPUT ${table} CONTENT
"// Generated by halvex_test(): the tests this executable runs.
#define HALVEX_TESTS(X) X($<JOIN:${names},) X(>)
#include \"TestTable.h\"
")
    add_executable(${program} ${table})
    set_target_properties(${program} PROPERTIES AUTOMOC OFF)
    target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${program} PRIVATE halvex_test_dispatch Qt6::Core)
    add_dependencies(${program} halvex_appfolder)
  endif()
  set(${out} ${program} PARENT_SCOPE)
endfunction()

# Tests compiled together. Like a library's sources, the tests of one shared
# executable are compiled HALVEX_UNITY_TEST_BATCH at a time, in units this file
# writes: a test's own code is small beside the engine headers it parses and
# the Qt Test templates it instantiates, so four tests in one run cost far
# less than four runs (and units of sixteen less than units of eight). Each unit
# renames the main of each test it takes in (QTEST_MAIN's) to
# halvex_test_main_<name>, with C linkage, for the executable's table. The test itself is then an interface target that only
# names its executable. A test with options of its own asks for ALONE; a
# source Highway includes once per instruction set is alone by itself.
function(_halvex_grouped_test name program source all_sources libs)
  set(objects ${program}_objects)
  if(NOT TARGET ${objects})
    add_library(${objects} OBJECT)
    target_link_libraries(${objects} PRIVATE halvex_qt_test)
    target_compile_options(${objects} PRIVATE -Wall -Wextra ${HALVEX_TEST_OPTIMIZE})
    target_include_directories(${objects} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    set_target_properties(${objects} PROPERTIES HALVEX_TEST_PROGRAM ${program})
    target_link_libraries(${program} PRIVATE ${objects})
    halvex_moc(${objects})
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _halvex_write_test_units [[${objects}]])")
  endif()
  # What later calls give the test (add_dependencies, say) reaches its unit.
  add_library(${name} INTERFACE)
  target_link_libraries(${objects} PRIVATE ${name})
  # The test's own source is read through its unit, not compiled alone.
  cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
  set_source_files_properties(${path} PROPERTIES HEADER_FILE_ONLY ON)
  get_target_property(present ${objects} SOURCES)
  foreach(file ${all_sources})
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT file IN_LIST present)
      target_sources(${objects} PRIVATE ${file})
    endif()
  endforeach()
  target_link_libraries(${objects} PRIVATE ${libs})
  cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_property(TARGET ${objects} APPEND PROPERTY HALVEX_UNIT_TESTS "${name}=${path}")
endfunction()

# Writes the units of a shared executable's grouped tests, once its folder has
# named them all; a unit whose text is unchanged is left as it is, so
# reconfiguring rebuilds nothing.
function(_halvex_write_test_units objects)
  get_target_property(tests ${objects} HALVEX_UNIT_TESTS)
  list(LENGTH tests count)
  set(batch ${HALVEX_UNITY_TEST_BATCH})
  if(batch LESS_EQUAL 0)
    set(batch ${count})
  endif()
  set(index 0)
  set(unit 0)
  set(text)
  foreach(entry ${tests})
    string(REGEX REPLACE "=.*" "" name ${entry})
    string(REGEX REPLACE "^[^=]*=" "" path ${entry})
    string(APPEND text "extern \"C\" int halvex_test_main_${name}(int, char **);\n"
      "#define main halvex_test_main_${name}\n#include \"${path}\"\n#undef main\n")
    math(EXPR index "${index} + 1")
    math(EXPR full "${index} % ${batch}")
    if(full EQUAL 0 OR index EQUAL count)
      set(file ${CMAKE_CURRENT_BINARY_DIR}/${objects}_${unit}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "// Written by halvex_test(): tests compiled together.\n${text}" @ONLY)
      target_sources(${objects} PRIVATE ${file})
      math(EXPR unit "${unit} + 1")
      set(text)
    endif()
  endforeach()
endfunction()

# The tests' own sources are a large part of the build's compile time: they
# are compiled for debugging (-Og), which compiles faster than -O2 and still
# runs their loops well; the code under test keeps the build's
# optimisation.
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(HALVEX_TEST_OPTIMIZE -Og)
else()
  set(HALVEX_TEST_OPTIMIZE)
endif()

function(halvex_test name)
  cmake_parse_arguments(ARG "OWN_EXECUTABLE;ALONE" "PLATFORM;TIMEOUT;COST" "SOURCES;LIBS;ENV;LABELS;SANITIZE_CASES;CASES" ${ARGN})
  if(HALVEX_SANITIZE AND NOT "sanitize" IN_LIST ARG_LABELS)
    return()
  endif()
  if(ARG_OWN_EXECUTABLE)
    _halvex_test_program(program "_${name}")
  else()
    _halvex_test_program(program "")
  endif()
  list(REMOVE_ITEM ARG_LIBS Qt6::Test)
  set(sources ${ARG_SOURCES})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources source_count)
  set(own_dispatch)
  if(source_count EQUAL 1)
    cmake_path(ABSOLUTE_PATH sources BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    file(STRINGS ${path} own_dispatch REGEX "HWY_TARGET_INCLUDE" LIMIT_COUNT 1)
  endif()
  if(HALVEX_UNITY AND source_count EQUAL 1 AND NOT ARG_OWN_EXECUTABLE AND NOT ARG_ALONE AND NOT own_dispatch)
    _halvex_grouped_test(${name} ${program} ${sources} "${ARG_SOURCES}" "${ARG_LIBS}")
  else()
    add_library(${name} OBJECT ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} halvex_qt_test)
    target_compile_options(${name} PRIVATE -Wall -Wextra ${HALVEX_TEST_OPTIMIZE})
    # The test's main becomes halvex_test_main_<name> in its object files just
    # before the executable links. Renaming it with a macro on the command
    # line instead would make GCC refuse the tests' precompiled header.
    add_custom_command(TARGET ${program} PRE_LINK
      COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/RenameMain.sh ${CMAKE_OBJCOPY} halvex_test_main_${name}
        $<TARGET_OBJECTS:${name}>
      COMMAND_EXPAND_LISTS VERBATIM)
    halvex_moc(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${program} PRIVATE ${name})
  endif()
  set_target_properties(${name} PROPERTIES HALVEX_TEST_PROGRAM ${program})
  set_property(TARGET ${program} APPEND PROPERTY HALVEX_TESTS ${name})
  if(HALVEX_SANITIZE)
    # Slow suites name the cases worth the sanitizers' time.
    add_test(NAME ${name} COMMAND ${program} ${name} ${ARG_SANITIZE_CASES})
  else()
    add_test(NAME ${name} COMMAND ${program} ${name} ${ARG_CASES})
  endif()
  if("sanitize" IN_LIST ARG_LABELS)
    add_dependencies(halvex_sanitize_tests ${program})
  endif()
  if(NOT ARG_PLATFORM)
    set(ARG_PLATFORM offscreen)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(allocator_env "GLIBC_TUNABLES=glibc.malloc.hugetlb=1")
  # Every sanitizer test checks for leaks. Allocation stacks come from the
  # fast frame-pointer unwinder (our code keeps its frame pointers): the slow
  # one took two fifths of the sanitizer tests' CPU, and the suppressions
  # match the allocating library's own frame, which the fast one keeps.
  if(HALVEX_SANITIZE)
    set(allocator_env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;ASAN_OPTIONS=detect_leaks=1")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=${ARG_PLATFORM};HALVEX_TEST_SOURCE=${CMAKE_SOURCE_DIR};HALVEX_SAMPLES=${HALVEX_SAMPLES_DIR};${allocator_env};${ARG_ENV}"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_PLATFORM};${ARG_LABELS}")
  if(ARG_COST)
    set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()

# halvex_test_variant(NAME OF test [ARGS ...] [ENV k=v ...] [LABELS ...]):
# the test OF once more as NAME, with ARGS after its own name, ENV added to
# its environment and, where given, LABELS in place of its labels.
function(halvex_test_variant name)
  cmake_parse_arguments(ARG "" "OF" "ARGS;ENV;LABELS" ${ARGN})
  if(NOT TARGET ${ARG_OF})
    return()
  endif()
  get_target_property(program ${ARG_OF} HALVEX_TEST_PROGRAM)
  get_test_property(${ARG_OF} ENVIRONMENT environment)
  get_test_property(${ARG_OF} TIMEOUT timeout)
  get_test_property(${ARG_OF} LABELS labels)
  get_test_property(${ARG_OF} COST cost)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  add_test(NAME ${name} COMMAND ${program} ${ARG_OF} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment};${ARG_ENV}"
    TIMEOUT ${timeout}
    LABELS "${labels}")
  if(cost)
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
endfunction()

# halvex_takes_control_port(test ...): tests whose program or window listens
# on the control link's fixed port. Only the test of that port needs it free:
# it is given the highest COST, so it starts first and is over in a moment.
# These wait for it, then run side by side, each but the first without the
# link, which none of them uses.
function(halvex_takes_control_port)
  set_tests_properties(${ARGN} PROPERTIES DEPENDS tst_controlport)
endfunction()

# halvex_xvfb_test(NAME OF test CASE function [SCREEN WxHxD] [ENV k=v ...]):
# one case of the test OF once more in a real X window under xvfb-run, at
# device pixel ratio 1 and again at 2, as NAME_dpr1 and NAME_dpr2.
find_program(HALVEX_XVFB_RUN xvfb-run)
function(halvex_xvfb_test name)
  cmake_parse_arguments(ARG "" "OF;CASE;SCREEN" "ENV" ${ARGN})
  if(NOT HALVEX_XVFB_RUN OR NOT TARGET ${ARG_OF})
    return()
  endif()
  get_target_property(program ${ARG_OF} HALVEX_TEST_PROGRAM)
  set(screen)
  if(ARG_SCREEN)
    set(screen -s "-screen 0 ${ARG_SCREEN}")
  endif()
  foreach(ratio 1 2)
    add_test(NAME ${name}_dpr${ratio}
      COMMAND ${HALVEX_XVFB_RUN} -a ${screen} $<TARGET_FILE:${program}> ${ARG_OF} ${ARG_CASE})
    set_tests_properties(${name}_dpr${ratio} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_SCALE_FACTOR=${ratio};${ARG_ENV}"
      TIMEOUT 120 LABELS "xvfb")
  endforeach()
endfunction()
