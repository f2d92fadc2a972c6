#pragma once
// The small per-value maths every engine shares: unit clamps, smoothstep,
// the sRGB transfer curve and BT.2020 luminance. Each takes and returns
// values (no references), so that loops calling them vectorise, and is a
// template where both float and double callers exist; the arithmetic of each
// is written once here, in the order every caller relies on.

#include <cmath>

namespace maths {

// x limited to [0, 1] with not-a-number and both zeros giving +0, as the GPU
// kernels' clamp does.
template <typename T> constexpr T clamp01(T x)
{
    return x > T(0) ? (x < T(1) ? x : T(1)) : T(0);
}

// std::clamp(x, 0, 1) by value: not-a-number comes back, -0 stays -0.
template <typename T> constexpr T clampUnit(T x)
{
    const T low = x < T(0) ? T(0) : x;
    return T(1) < x ? T(1) : low;
}

// x limited to [lo, hi], not-a-number giving lo.
template <typename T> constexpr T clampRange(T x, T lo, T hi)
{
    return x > hi ? hi : x >= lo ? x : lo;
}

// The smoothstep polynomial t^2 (3 - 2t) for a t already in [0, 1].
template <typename T> constexpr T smoothCubic(T t)
{
    return t * t * (T(3) - T(2) * t);
}

// Smooth 0-to-1 ramp over t in [0, 1], t clamped first.
template <typename T> constexpr T smoothstep(T t)
{
    return smoothCubic(clampUnit(t));
}

// Smooth 0-to-1 ramp from edge e0 to edge e1.
constexpr float smoothstep(float e0, float e1, float x)
{
    return smoothstep((x - e0) / (e1 - e0));
}

// sRGB transfer curve, linear to encoded; the input is not clamped.
template <typename T> T srgbEncode(T v)
{
    return v <= T(0.0031308) ? T(12.92) * v : T(1.055) * std::pow(v, T(1) / T(2.4)) - T(0.055);
}

// sRGB transfer curve, encoded to linear; the input is not clamped.
template <typename T> T srgbDecode(T v)
{
    return v <= T(0.04045) ? v / T(12.92) : std::pow((v + T(0.055)) / T(1.055), T(2.4));
}

// BT.2020 luminance weights of linear red, green and blue.
template <typename T = float> constexpr T lumaRed = T(0.2627);
template <typename T = float> constexpr T lumaGreen = T(0.678);
template <typename T = float> constexpr T lumaBlue = T(0.0593);

// BT.2020 luminance of a linear colour, summed red first.
template <typename T> constexpr T luminance(T r, T g, T b)
{
    return lumaRed<T> * r + lumaGreen<T> * g + lumaBlue<T> * b;
}

// The same of a pixel whose first three values are R, G and B.
template <typename T> constexpr T luminance(const T *rgb)
{
    return luminance(rgb[0], rgb[1], rgb[2]);
}

} // namespace maths
