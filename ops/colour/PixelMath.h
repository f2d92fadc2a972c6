#pragma once
// Per-pixel helpers of the colour operations taking and returning values (not
// references), so that loops using them turn into straight-line vector code.

#include "platform/ScalarMaths.h"

namespace pixel {

// std::clamp's result for every x, not-a-number included (it comes back).
inline float clamp(float x, float lo, float hi)
{
    const float low = x < lo ? lo : x;
    return hi < x ? hi : low;
}

// std::max(0.0f, x): 0 for not-a-number and for both zeros.
inline float atLeast0(float x)
{
    return 0.0f < x ? x : 0.0f;
}

using maths::smoothstep;

} // namespace pixel
