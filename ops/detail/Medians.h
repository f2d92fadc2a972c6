#pragma once
// Small order statistics by fixed exchange networks (the same in the GPU's
// kernels). Values that are not finite must be mapped to 0 before, or the
// exchanges lose their ordering. Always inlined, so that a loop over pixels
// can work on several at once.

#include <algorithm>
#include <cmath>

namespace medians {

inline float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

[[gnu::always_inline]] inline void order(float &a, float &b)
{
    const float low = std::min(a, b);
    b = std::max(a, b);
    a = low;
}

// The 5th smallest of eight (the upper of the two middle values).
[[gnu::always_inline]] inline float fifthOfEight(float v[8])
{
    order(v[0], v[2]), order(v[1], v[3]), order(v[4], v[6]), order(v[5], v[7]);
    order(v[0], v[4]), order(v[1], v[5]), order(v[2], v[6]), order(v[3], v[7]);
    order(v[0], v[1]), order(v[2], v[3]), order(v[4], v[5]), order(v[6], v[7]);
    order(v[2], v[4]), order(v[3], v[5]);
    order(v[1], v[4]), order(v[3], v[6]);
    order(v[1], v[2]), order(v[3], v[4]), order(v[5], v[6]);
    return v[4];
}

// The median (5th smallest) of nine.
[[gnu::always_inline]] inline float fifthOfNine(float p[9])
{
    order(p[1], p[2]), order(p[4], p[5]), order(p[7], p[8]);
    order(p[0], p[1]), order(p[3], p[4]), order(p[6], p[7]);
    order(p[1], p[2]), order(p[4], p[5]), order(p[7], p[8]);
    order(p[0], p[3]), order(p[5], p[8]), order(p[4], p[7]);
    order(p[3], p[6]), order(p[1], p[4]), order(p[2], p[5]);
    order(p[4], p[7]), order(p[4], p[2]), order(p[6], p[4]);
    order(p[4], p[2]);
    return p[4];
}

} // namespace medians
