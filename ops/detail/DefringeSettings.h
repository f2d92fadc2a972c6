#pragma once
// Values of a Defringe as the operations use them: clamped, and a value that
// is not a number taken as the member's default.

#include <algorithm>
#include <cmath>

namespace defringeuse {

inline double clampedOr(double v, double lo, double hi, double fallback)
{
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}

// A / B in whole numbers, rounded half away from zero, at least 1.
inline int scaledRadius(long long numerator, long long denominator)
{
    return std::max(1, int(std::lround(double(numerator) / double(denominator))));
}

} // namespace defringeuse
