/*
 * Splits an RGBA picture into separate L, a and b planes, in row ranges on the pool and without
 * reading alpha. The vector overload only sizes the planes and passes on to the pointer one.
 */
#include "engine/colour/Oklab.h"

#include "engine/colour/ColourRows.h"

#include <cstddef>

void toOklabPlanes(const float *rgba, int width, int height, float *L, float *a, float *b)
{
    if (!rgba || width <= 0 || height <= 0)
        return;
    const std::size_t w = std::size_t(width);
    colourRows(height, [=](int first, int last) {
        const std::size_t end = std::size_t(last) * w;
#pragma omp simd
        for (std::size_t i = std::size_t(first) * w; i < end; ++i)
            rec2020ToOklab(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], L[i], a[i], b[i]);
    });
}

void toOklabPlanes(const float *rgba, int width, int height, std::vector<float> &L, std::vector<float> &a,
                   std::vector<float> &b)
{
    const std::size_t n = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    // An empty size gives empty planes, and a null picture leaves them at zero.
    L.assign(n, 0.0f), a.assign(n, 0.0f), b.assign(n, 0.0f);
    toOklabPlanes(rgba, width, height, L.data(), a.data(), b.data());
}
