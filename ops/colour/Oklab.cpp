/*
 * Splits an RGBA picture into separate L, a and b planes: the vector overload sizes them, then the
 * pointer overload converts blocks of rows through one vectorised loop.
 */
#include "ops/colour/Oklab.h"

#include "ops/colour/ColourRows.h"
#include "ops/colour/WideLoops.h"

#include <cstddef>

namespace {

HALVEX_WIDE_LOOPS void toOklab(const float *rgba, float *L, float *a, float *b, std::size_t from,
                               std::size_t to)
{
#pragma omp simd
    for (std::size_t i = from; i < to; ++i)
        rec2020ToOklab(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], L[i], a[i], b[i]);
}

} // namespace

void toOklabPlanes(const float *rgba, int width, int height, float *L, float *a, float *b)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    const std::size_t w = std::size_t(width);
    colourRows(height, [=](int first, int last) {
        // Rows become half-open pixel ranges: at width 4, first 2 and last 5 give pixels 8 up to
        // 20.
        toOklab(rgba, L, a, b, std::size_t(first) * w, std::size_t(last) * w);
    });
}

void toOklabPlanes(const float *rgba, int width, int height, std::vector<float> &L, std::vector<float> &a,
                   std::vector<float> &b)
{
    const std::size_t n = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    // A null picture of valid size leaves these zeros; a non-positive width or height empties the
    // planes.
    L.assign(n, 0.0f), a.assign(n, 0.0f), b.assign(n, 0.0f);
    toOklabPlanes(rgba, width, height, L.data(), a.data(), b.data());
}
