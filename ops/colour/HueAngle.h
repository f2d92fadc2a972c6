#pragma once
// atan2 by a polynomial the compiler can vectorise: within 2e-6 radians of
// std::atan2 (1e-4 degrees), far below what a hue weight or a hue turn of
// the colour operations can show. atan2(0, 0) is 0; the sign of a zero y
// picks the side at x < 0, as std::atan2 does.

#include <algorithm>
#include <cmath>

[[gnu::always_inline]] inline float hueAngle(float y, float x)
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float mx = std::max(ax, ay), mn = std::min(ax, ay);
    const float t = mx > 0 ? mn / mx : 0.0f;
    const float s = t * t;
    float r =
        t *
        (0.99997726f +
         s * (-0.33262347f + s * (0.19354346f + s * (-0.11643287f + s * (0.05265332f + s * -0.01172120f)))));
    r = ay > ax ? 1.57079637f - r : r;
    r = x < 0 ? 3.14159274f - r : r;
    return std::copysign(r, y);
}
