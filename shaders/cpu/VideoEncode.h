#pragma once
// The display encoding of the video export kernels (motion_luma,
// motion_chroma), shared by their C++ bodies.

#include <algorithm>
#include <cmath>

namespace compute::video {

// Light clamped to 0..1, then the sRGB curve or a power of 1 / gamma.
inline float encode(float c, bool srgb, float inverseGamma)
{
    c = std::clamp(c, 0.0f, 1.0f);
    if (srgb)
        return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return std::pow(c, inverseGamma);
}

inline float luma709(const float c[3])
{
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

// A 10-bit code as the texel of a 16-bit unsigned texture.
inline float codeTexel(float code)
{
    return std::floor(code + 0.5f) / 65535.0f;
}

} // namespace compute::video
