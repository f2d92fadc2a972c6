#pragma once
// Values that are not finite, for tests of inputs that carry them.

#include <limits>

inline constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();
