#pragma once
// The tcLut lookup of film_expose over a row in the widest vectors the
// processor has: chromaticity, the pull into the triangle, tri2quad and the
// bicubic weights for a vector of pixels at a time, then each pixel's 16 taps
// as four-float texels.

#include "platform/Matrix3.h"

namespace compute::expose {

struct TcLutRow {
    const float *texels = nullptr; // L rows of L RGBA floats
    int L = 2;
    Matrix3 m{};            // rgb to XYZ
    bool intoGamut = false; // pull chromaticities into x, y >= 0, x + y <= 1
    float whiteX = 0, whiteY = 0;
    float gain = 1;
};

// Layer exposures of `width` pixels (RGBA floats in, RGBA floats out, alpha
// 1) before the exposure gradients; no light, or light that is not a number,
// exposes nothing.
void tcLutRow(const TcLutRow &p, const float *rgba, int width, float *out);

} // namespace compute::expose
