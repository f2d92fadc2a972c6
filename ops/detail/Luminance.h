#pragma once
// Luminance of a linear BT.2020 pixel (R, G, B first), in single precision.

#include "platform/ScalarMaths.h"

inline float luminanceOf(float r, float g, float b)
{
    return maths::luminance(r, g, b);
}

inline float luminanceOf(const float *pixel)
{
    return luminanceOf(pixel[0], pixel[1], pixel[2]);
}

using maths::smoothstep;
