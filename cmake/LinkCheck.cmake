# A program linked from every halvex_* static library taken whole. A normal
# link pulls only the archive members it needs, so a stand-in that defines a
# symbol of a real library silently wins whenever its member is pulled first.
# Taken whole, every member is in the link, and two definitions of one symbol
# are a duplicate-symbol error that breaks the build.

function(_halvex_static_libraries dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(target MATCHES "^halvex_" AND type STREQUAL "STATIC_LIBRARY")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _halvex_static_libraries(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# halvex_link_check(NAME SOURCES ... LIBS ...): links the sources with LIBS
# and, before them, every halvex_* static library defined so far, whole.
function(halvex_link_check name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  _halvex_static_libraries(${CMAKE_SOURCE_DIR} libraries)
  set(whole)
  foreach(library ${libraries})
    list(APPEND whole $<TARGET_FILE:${library}>)
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${libraries})
  target_link_options(${name} PRIVATE LINKER:--whole-archive ${whole} LINKER:--no-whole-archive)
endfunction()
