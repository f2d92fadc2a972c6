# Helpers shared by the folders' CMakeLists.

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
    foreach(nested ${nested_lists})
      get_filename_component(nested_dir ${nested} DIRECTORY)
      list(FILTER headers EXCLUDE REGEX "^${nested_dir}/")
    endforeach()
    add_library(${name} STATIC ${sources} ${headers})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
    target_compile_options(${name} PRIVATE -Wall -Wextra)
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# halvex_test(NAME SOURCES ... LIBS ... [PLATFORM offscreen|vkkhrdisplay|minimal]
#             [ENV k=v ...] [LABELS ...] [TIMEOUT s])
# Qt Test executables in the application folder, registered with CTest.
# The sanitizer build ignores the leaks listed in tests/lsan.supp (third-party
# code only).
# PLATFORM picks the Qt platform plugin: widgets draw on "offscreen" (the
# default), compute tests need "vkkhrdisplay" for a Vulkan instance without a
# display. The label "sanitize" marks tests that the sanitizer build runs.
# Like the program, the tests' large blocks come from huge pages
# (GLIBC_TUNABLES; the sanitizers bring their own allocator).
# Tests read the real camera samples from HALVEX_SAMPLES: by default the shared
# folder beside the checkout.
set(HALVEX_SAMPLES_DIR "${CMAKE_SOURCE_DIR}/../shared/raw-samples" CACHE PATH
  "Folder of the real camera RAW samples that the tests read")
add_custom_target(halvex_sanitize_tests)
function(halvex_test name)
  cmake_parse_arguments(ARG "" "PLATFORM;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  if(HALVEX_SANITIZE AND NOT "sanitize" IN_LIST ARG_LABELS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  add_dependencies(${name} halvex_appfolder)
  add_test(NAME ${name} COMMAND ${name})
  if("sanitize" IN_LIST ARG_LABELS)
    add_dependencies(halvex_sanitize_tests ${name})
  endif()
  if(NOT ARG_PLATFORM)
    set(ARG_PLATFORM offscreen)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(allocator_env "GLIBC_TUNABLES=glibc.malloc.hugetlb=1")
  if(HALVEX_SANITIZE)
    set(allocator_env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;ASAN_OPTIONS=fast_unwind_on_malloc=0")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=${ARG_PLATFORM};HALVEX_TEST_SOURCE=${CMAKE_SOURCE_DIR};HALVEX_SAMPLES=${HALVEX_SAMPLES_DIR};${allocator_env};${ARG_ENV}"
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_PLATFORM};${ARG_LABELS}")
endfunction()
