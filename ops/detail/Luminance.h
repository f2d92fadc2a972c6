#pragma once
// Luminance of a linear BT.2020 pixel (R, G, B first), in single precision.

#include "platform/ScalarMaths.h"

#include <cmath>

inline float luminanceOf(float r, float g, float b)
{
    return maths::luminance(r, g, b);
}

inline float luminanceOf(const float *pixel)
{
    return luminanceOf(pixel[0], pixel[1], pixel[2]);
}

// The luminance the noise measures read: a non-finite one counts as 0.
inline float finiteLuminanceOf(const float *pixel)
{
    const float v = luminanceOf(pixel);
    return std::isfinite(v) ? v : 0.0f;
}

using maths::smoothstep;
