#pragma once
// Recipe values as the colour operations use them: a value that is not a
// number counts as 0, infinities as the nearest end of the range.

#include <algorithm>
#include <cmath>

inline double clampedOrZero(double v, double lo, double hi)
{
    return std::isnan(v) ? 0.0 : std::clamp(v, lo, hi);
}

inline double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}
