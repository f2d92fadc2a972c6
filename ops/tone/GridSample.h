#pragma once
// Bilinear sampling of a coarse grid at the pixel centres of the picture it
// covers (cells per pixel sx across, sy down).

#include <algorithm>
#include <cstddef>
#include <vector>

namespace dynrange {

struct GridAxis {
    int i0 = 0;
    int i1 = 0;
    float f = 0;
};

inline GridAxis gridAxis(long long pixel, float scale, int cells)
{
    float c = (float(pixel) + 0.5f) * scale - 0.5f;
    if (c > float(cells - 1))
        c = float(cells - 1);
    else
        c = c > 0 ? c : 0.0f; // NaN reads the first cell
    GridAxis a;
    a.i0 = std::min(std::max(cells, 2) - 2, int(c));
    a.f = cells >= 2 ? c - float(a.i0) : 0.0f;
    a.i1 = std::min(cells - 1, a.i0 + 1);
    return a;
}

inline float gridSample(const std::vector<float> &a, int gw, const GridAxis &x, const GridAxis &y)
{
    const std::size_t r0 = std::size_t(y.i0) * std::size_t(gw), r1 = std::size_t(y.i1) * std::size_t(gw);
    return (1 - y.f) * ((1 - x.f) * a[r0 + std::size_t(x.i0)] + x.f * a[r0 + std::size_t(x.i1)]) +
           y.f * ((1 - x.f) * a[r1 + std::size_t(x.i0)] + x.f * a[r1 + std::size_t(x.i1)]);
}

// The log2 gain at one pixel: the map's affine function of L clamped by the
// cell bounds, the upper bound tested first.
inline float gridGain(float intercept, float slope, float low, float high, float l)
{
    float v = intercept + l * slope;
    if (v > high)
        v = high;
    else if (v < low)
        v = low;
    return v;
}

} // namespace dynrange
