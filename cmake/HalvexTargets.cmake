# Helpers shared by the folders' CMakeLists.

# halvex_library(NAME SOURCES ... LIBS ...): one static library per folder.
# Include paths are rooted at the repository, so code says #include "recipe/Recipe.h".
function(halvex_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_compile_definitions(${name} PUBLIC QT_NO_KEYWORDS_IN_HEADERS_WARNING)
endfunction()

# halvex_test(NAME SOURCES ... LIBS ... [PLATFORM offscreen|vkkhrdisplay] [ENV k=v ...])
# Qt Test executables in the application folder, registered with CTest.
# PLATFORM picks the Qt platform plugin: widgets draw on "offscreen",
# compute tests need "vkkhrdisplay" for a Vulkan instance without a display.
function(halvex_test name)
  cmake_parse_arguments(ARG "" "PLATFORM;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(${name} halvex_appfolder)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_PLATFORM)
    set(ARG_PLATFORM offscreen)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=${ARG_PLATFORM};HALVEX_TEST_SOURCE=${CMAKE_SOURCE_DIR};${ARG_ENV}"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_PLATFORM};${ARG_LABELS}")
endfunction()
