#pragma once
// Oklab from linear BT.2020 RGB and back: the published transform with its
// first matrix composed with the change of primaries. Inline, so that the
// per-pixel loops of the colour operations vectorise.

#include "ops/colour/CubeRoot.h"

#include <cfloat>
#include <vector>

// Negative channels count as 0, and so do infinite or not-a-number ones.
[[gnu::always_inline]] inline void rec2020ToOklab(float R, float G, float B, float &L, float &a, float &b)
{
    R = (R > 0) & (R <= FLT_MAX) ? R : 0.0f;
    G = (G > 0) & (G <= FLT_MAX) ? G : 0.0f;
    B = (B > 0) & (B <= FLT_MAX) ? B : 0.0f;
    const float l = cubeRoot(0.6166884f * R + 0.3601591f * G + 0.0230433f * B);
    const float m = cubeRoot(0.2651402f * R + 0.6358565f * G + 0.0990302f * B);
    const float s = cubeRoot(0.1001506f * R + 0.2040043f * G + 0.6963247f * B);
    L = 0.21045426f * l + 0.7936178f * m - 0.004072047f * s;
    a = 1.9779985f * l - 2.4285922f * m + 0.4505937f * s;
    b = 0.025904037f * l + 0.78277177f * m - 0.80867577f * s;
}

// No clamping: callers that write pictures clamp each channel to at least 0.
[[gnu::always_inline]] inline void oklabToRec2020(float L, float a, float b, float &R, float &G, float &B)
{
    float l = L + 0.39633778f * a + 0.21580376f * b;
    float m = L - 0.105561346f * a - 0.06385417f * b;
    float s = L - 0.08948418f * a - 1.2914855f * b;
    l = l * l * l, m = m * m * m, s = s * s * s;
    R = 2.1401405f * l - 1.246356f * m + 0.1064317f * s;
    G = -0.8848324f * l + 2.1631725f * m - 0.2783615f * s;
    B = -0.0485791f * l - 0.4544909f * m + 1.5023562f * s;
}

// Oklab planes of an RGBA picture (width x height), rows split over the
// worker pool.
void toOklabPlanes(const float *rgba, int width, int height, std::vector<float> &L, std::vector<float> &a,
                   std::vector<float> &b);
// The same into planes of width x height floats the caller holds.
void toOklabPlanes(const float *rgba, int width, int height, float *L, float *a, float *b);
