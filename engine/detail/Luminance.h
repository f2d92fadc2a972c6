#pragma once
// Luminance of a linear BT.2020 pixel (R, G, B first), in single precision.

inline float luminanceOf(float r, float g, float b)
{
    return 0.2627f * r + 0.678f * g + 0.0593f * b;
}

inline float luminanceOf(const float *pixel)
{
    return luminanceOf(pixel[0], pixel[1], pixel[2]);
}

// t^2 (3 - 2t) with t = clamp((x - a) / (b - a), 0, 1).
inline float smoothstep(float a, float b, float x)
{
    float t = (x - a) / (b - a);
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return t * t * (3.0f - 2.0f * t);
}
