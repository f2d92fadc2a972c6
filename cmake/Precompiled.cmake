# One precompiled header for the program's targets and one for the tests,
# each built once and reused by every target of its kind (HALVEX_PCH). They
# hold only standard and Qt headers; see cmake/pch/Common.h for why.
option(HALVEX_PCH "Precompile the standard and Qt headers every target includes" ON)

function(_halvex_pch_target name header)
  add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/Anchor.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/${header})
endfunction()

# Every target made in DIR and the folders below it.
function(halvex_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    halvex_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every folder has made its targets: each C++ target not of its
# own precompiled header reuses the tests' one (object libraries of
# halvex_test) or the program's.
function(halvex_apply_pch targets)
  if(NOT HALVEX_PCH)
    return()
  endif()
  _halvex_pch_target(halvex_pch Common.h Qt6::Core Qt6::Gui)
  _halvex_pch_target(halvex_pch_tests Tests.h halvex_qt_test)
  target_compile_options(halvex_pch_tests PRIVATE ${HALVEX_TEST_OPTIMIZE})
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    # Executables are the build's small generators (some without Qt Gui,
    # which the header holds) and programs of one file; those that ask for
    # it (HALVEX_PCH_EXECUTABLE: the benchmarks, each on Qt Gui) reuse it too.
    get_target_property(executable_pch ${target} HALVEX_PCH_EXECUTABLE)
    if(NOT (type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$" OR (type STREQUAL "EXECUTABLE" AND executable_pch))
       OR target MATCHES "^halvex_pch")
      continue()
    endif()
    # A library of plain C++ (no Qt) parses its few headers itself.
    get_target_property(plain ${target} HALVEX_PLAIN_CXX)
    if(plain)
      continue()
    endif()
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cxx|cc)$")
    if(own OR NOT sources)
      continue()
    endif()
    # Code-generation options of its own (-fno-math-errno, say) make GCC
    # refuse a header precompiled without them: such a target, or source,
    # parses its headers itself.
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(options MATCHES "(^|;)-f")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      get_source_file_property(source_options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      if(source_options MATCHES "(^|;)-f")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endforeach()
    get_target_property(program ${target} HALVEX_TEST_PROGRAM)
    if(program)
      target_precompile_headers(${target} REUSE_FROM halvex_pch_tests)
    else()
      target_precompile_headers(${target} REUSE_FROM halvex_pch)
    endif()
  endforeach()
endfunction()
