#pragma once
// BT.2020 luminance of a working-space pixel.

#include "platform/ScalarMaths.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace dynrange {

inline float luminanceOf(const float *p)
{
    return maths::luminance<float>(p[0], p[1], p[2]);
}

// Luminance with a negative or non-finite value counted as 0, so that every
// log and percentile sees a number.
inline float usableLuminance(const float *p)
{
    const float y = luminanceOf(p);
    return std::isfinite(y) && y > 0 ? y : 0.0f;
}

// usableLuminance of `count` RGBA pixels into `out`, vectorised.
inline void usableLuminanceRow(const float *rgba, float *out, int count)
{
#pragma omp simd
    for (int x = 0; x < count; ++x) {
        const float *p = rgba + std::size_t(x) * 4;
        const float y = maths::luminance<float>(p[0], p[1], p[2]);
        out[x] = y > 0 && y <= std::numeric_limits<float>::max() ? y : 0.0f; // NaN and infinities give 0
    }
}

} // namespace dynrange
