# Qt's meta-object code, made by moc from each source alone.
#
# AUTOMOC hands moc every include path of its target, and moc then reads
# every header a file includes, ours and the standard library's: about four
# seconds of CPU per file, most of the build's time outside the compiler on a
# small machine. Our Q_OBJECT classes need nothing from any header, so moc
# reads each source alone (a twentieth of a second); the few it then finds no
# class in are read again with Qt's headers (cmake/Moc.sh).
#
# halvex_moc(TARGET): a source "x.cpp" declaring a Q_OBJECT class includes
# "x.moc" at its end; a header's code is compiled into the target. Runs when
# the calling folder's CMakeLists ends, so sources added later count too.
set(_halvex_moc_includes)
foreach(module Core Gui Widgets Test)
  get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
  list(APPEND _halvex_moc_includes ${dirs})
endforeach()
list(REMOVE_DUPLICATES _halvex_moc_includes)
list(TRANSFORM _halvex_moc_includes PREPEND "-I")
set(HALVEX_MOC_INCLUDES ${_halvex_moc_includes} CACHE INTERNAL "moc's include paths")

function(halvex_moc target)
  set_target_properties(${target} PROPERTIES HALVEX_MOC ON)
  # A deferred call reads its arguments when it runs: pass the name itself.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _halvex_moc_now [[${target}]])")
endfunction()

function(_halvex_moc_now target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_moc)
  set(made)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.(h|cpp)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    if(NOT EXISTS ${path})
      continue()
    endif()
    file(STRINGS ${path} declared REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
    if(NOT declared)
      continue()
    endif()
    cmake_path(GET path STEM stem)
    if(path MATCHES "\\.cpp$")
      set(out ${out_dir}/${stem}.moc)
      set_source_files_properties(${out} PROPERTIES HEADER_FILE_ONLY ON)
    else()
      # Headers of one stem in two subfolders stay apart.
      cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE relative)
      string(MAKE_C_IDENTIFIER ${relative} flat)
      set(out ${out_dir}/moc_${flat}.cpp)
    endif()
    # A class inside a condition that an unread header settles (Highway's
    # HWY_ONCE, say) needs that macro given: the source's
    # HALVEX_MOC_DEFINITIONS property.
    get_source_file_property(definitions ${path} HALVEX_MOC_DEFINITIONS)
    set(moc_options)
    if(definitions)
      list(TRANSFORM definitions PREPEND "-D" OUTPUT_VARIABLE moc_options)
    endif()
    add_custom_command(OUTPUT ${out}
      COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/Moc.sh $<TARGET_FILE:Qt6::moc> ${out} ${path} ${moc_options}
        -- ${HALVEX_MOC_INCLUDES}
      DEPENDS ${path} Qt6::moc ${CMAKE_SOURCE_DIR}/cmake/Moc.sh
      COMMENT "moc ${stem}" VERBATIM)
    list(APPEND made ${out})
  endforeach()
  if(made)
    target_sources(${target} PRIVATE ${made})
    target_include_directories(${target} PRIVATE ${out_dir})
  endif()
endfunction()

# Called once every folder has made its targets: a target declaring Q_OBJECT
# classes that nobody handed to halvex_moc would fail only at link time, with
# a missing staticMetaObject; say so here instead.
function(halvex_check_moc targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(mocced ${target} HALVEX_MOC)
    if(mocced OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source ${sources})
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
      if(source MATCHES "\\.(h|cpp)$" AND EXISTS ${path})
        file(STRINGS ${path} declared REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)")
        if(declared)
          message(FATAL_ERROR "${target}: ${source} declares a Qt class; call halvex_moc(${target})")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
