#pragma once
// The runtime's C++ wrapper classes, without their static start-up: the
// library is opened at run time, and its API table is installed by hand
// once it is loaded (see Runtime.cpp).

#define ORT_API_MANUAL_INIT
#include <onnxruntime_cxx_api.h>
#undef ORT_API_MANUAL_INIT

namespace aitools {
// The API version the program asks the library for: the newest its header
// declares.
inline constexpr uint32_t apiVersion = ORT_API_VERSION;
} // namespace aitools
