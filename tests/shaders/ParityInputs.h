#pragma once
// Inputs and the check shared by the parity tables of the finishing and
// effects kernels.

#include "KernelParity.h"

#include <limits>

namespace parity {

// Values a picture's first pixels take before its ramp goes on: black,
// negatives, tiny, white, very bright and mixed colours.
inline const std::vector<float> &edgeValues()
{
    static const std::vector<float> v{
        0,  0,  0, 1, -0.25f, 0.5f,  -1e-3f, 1, 1e-6f, 2e-5f, 1e-4f, 1, 1,    1,     1,    1,
        40, 12, 3, 1, 0.9f,   -0.2f, 0.05f,  1, 0.18f, 0.18f, 0.18f, 1, 1.5f, 0.02f, 0.7f, 1};
    return v;
}

// A picture of deterministic values in [low, high) whose first pixels are
// the edge values; `nonFinite` adds NaN and infinity pixels after them.
inline Picture testPicture(PixelFormat format, QSize size, unsigned seed, float low, float high,
                           bool nonFinite = false)
{
    const std::size_t n = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    std::vector<float> v = ramp(n, seed, low, high);
    std::vector<float> edges = edgeValues();
    if (nonFinite) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        edges.insert(edges.end(), {nan, 0.5f, 0.5f, 1, inf, 0.5f, 0.2f, 1, 0.3f, -inf, 0.6f, 1});
    }
    std::copy_n(edges.begin(), std::min(edges.size(), n), v.begin());
    for (std::size_t i = 3; i < n; i += 4) // alpha passes through where a kernel keeps it
        v[i] = 0.25f + 0.5f * float(i % 7) / 7.0f;
    return {format, size, std::move(v)};
}

} // namespace parity
