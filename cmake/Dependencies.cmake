# Third-party libraries: Debian's packages through pkg-config, and the two
# that tools/setup.sh places under .deps (rawspeed, ONNX Runtime).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBRAW REQUIRED IMPORTED_TARGET libraw_r)
pkg_check_modules(JXL REQUIRED IMPORTED_TARGET libjxl libjxl_threads)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(Vulkan REQUIRED)

set(HALVEX_DEPS_DIR ${CMAKE_SOURCE_DIR}/.deps CACHE PATH "Folder where tools/setup.sh put rawspeed and ONNX Runtime")

# rawspeed: a static library built by the setup script. Linked only by the RAW
# road's adapter, whose private include folders keep its generic header names
# (common/, io/) away from everything else.
set(HALVEX_RAWSPEED_SRC ${HALVEX_DEPS_DIR}/rawspeed)
set(HALVEX_RAWSPEED_BUILD ${HALVEX_DEPS_DIR}/rawspeed-build)
if(NOT EXISTS ${HALVEX_RAWSPEED_BUILD}/librawspeed.a)
  message(FATAL_ERROR "rawspeed is missing: run tools/setup.sh first (looked in ${HALVEX_DEPS_DIR})")
endif()
add_library(halvex_rawspeed_core STATIC IMPORTED GLOBAL)
# Its own needs are named on the archive itself, so that the linker meets them
# after it even where a library before it (the lens database) links pugixml too.
set_target_properties(halvex_rawspeed_core PROPERTIES
  IMPORTED_LOCATION ${HALVEX_RAWSPEED_BUILD}/librawspeed.a
  INTERFACE_LINK_LIBRARIES "PkgConfig::PUGIXML;JPEG::JPEG;ZLIB::ZLIB")
add_library(halvex_rawspeed_cores STATIC IMPORTED GLOBAL)
file(GLOB_RECURSE _cores_lib ${HALVEX_RAWSPEED_BUILD}/librawspeed_get_number_of_processor_cores.a)
if(_cores_lib)
  list(GET _cores_lib 0 _cores_lib)
  set_target_properties(halvex_rawspeed_cores PROPERTIES IMPORTED_LOCATION ${_cores_lib})
endif()
add_library(halvex::rawspeed INTERFACE IMPORTED GLOBAL)
target_include_directories(halvex::rawspeed SYSTEM INTERFACE
  ${HALVEX_RAWSPEED_SRC}/src/librawspeed ${HALVEX_RAWSPEED_SRC}/src/external ${HALVEX_RAWSPEED_BUILD}/src)
target_link_libraries(halvex::rawspeed INTERFACE halvex_rawspeed_core
  $<$<BOOL:${_cores_lib}>:halvex_rawspeed_cores> PkgConfig::PUGIXML JPEG::JPEG ZLIB::ZLIB)
set(HALVEX_CAMERAS_XML ${HALVEX_RAWSPEED_SRC}/data/cameras.xml)

# ONNX Runtime is loaded at run time from the application folder; at build
# time only its C API header is needed.
set(HALVEX_ORT_LIBRARY ${HALVEX_DEPS_DIR}/onnxruntime/lib/libonnxruntime.so.1)
add_library(halvex::onnxruntime_headers INTERFACE IMPORTED GLOBAL)
target_include_directories(halvex::onnxruntime_headers SYSTEM INTERFACE ${HALVEX_DEPS_DIR}/onnxruntime/include)

set(HALVEX_LENSFUN_DB /usr/share/lensfun/version_1)
