#include "engine/colour/Oklab.h"

#include "engine/colour/ColourRows.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

namespace {

// Negative, infinite and not-a-number channels count as 0.
float cleaned(float v)
{
    return v > 0 && v <= FLT_MAX ? v : 0.0f;
}

} // namespace

void rec2020ToOklab(float R, float G, float B, float &L, float &a, float &b)
{
    R = cleaned(R), G = cleaned(G), B = cleaned(B);
    const float l = std::cbrt(0.6166884f * R + 0.3601591f * G + 0.0230433f * B);
    const float m = std::cbrt(0.2651402f * R + 0.6358565f * G + 0.0990302f * B);
    const float s = std::cbrt(0.1001506f * R + 0.2040043f * G + 0.6963247f * B);
    L = 0.21045426f * l + 0.7936178f * m - 0.004072047f * s;
    a = 1.9779985f * l - 2.4285922f * m + 0.4505937f * s;
    b = 0.025904037f * l + 0.78277177f * m - 0.80867577f * s;
}

void oklabToRec2020(float L, float a, float b, float &R, float &G, float &B)
{
    float l = L + 0.39633778f * a + 0.21580376f * b;
    float m = L - 0.105561346f * a - 0.06385417f * b;
    float s = L - 0.08948418f * a - 1.2914855f * b;
    l = l * l * l, m = m * m * m, s = s * s * s;
    R = 2.1401405f * l - 1.246356f * m + 0.1064317f * s;
    G = -0.8848324f * l + 2.1631725f * m - 0.2783615f * s;
    B = -0.0485791f * l - 0.4544909f * m + 1.5023562f * s;
}

void toOklabPlanes(const float *rgba, int width, int height, std::vector<float> &L, std::vector<float> &a,
                   std::vector<float> &b)
{
    const std::size_t n = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    L.assign(n, 0.0f), a.assign(n, 0.0f), b.assign(n, 0.0f);
    if (n == 0)
        return;
    colourRows(height, [&](int first, int last) {
        for (std::size_t i = std::size_t(first) * std::size_t(width);
             i < std::size_t(last) * std::size_t(width); ++i)
            rec2020ToOklab(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], L[i], a[i], b[i]);
    });
}
