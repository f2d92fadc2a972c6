#pragma once
// Separable filters in place on a float plane, over the (2r + 1)-square window
// clipped at the plane's borders: first along rows, then along columns.

#include "engine/ops/LargeBuffer.h"

#include <cstddef>
#include <memory>
#include <vector>

// Working lines of the filters, kept by a caller that filters many planes so
// that their memory is reused; they only grow.
struct PlaneScratch {
    std::vector<float> line, ring, ahead, behind;
    std::vector<double> sums;
};

// Makes v hold at least n values (their contents are not kept meaningful);
// a large plane gets huge pages, faulted in at once.
template <typename T> T *fitted(std::vector<T> &v, std::size_t n)
{
    if (v.size() < n)
        v = largeVector<T>(n);
    return v.data();
}

// A plane of n floats whose values are left unset (no pass to zero it), its
// pages made ready as for a large vector.
inline std::unique_ptr<float[]> unsetPlane(std::size_t n)
{
    std::unique_ptr<float[]> plane(new float[n]);
    prepareLargeBuffer(plane.get(), n * sizeof(float));
    return plane;
}

// Mean over the clipped window, by running sums in doubles.
void planeBoxMean(float *plane, int width, int height, int radius, PlaneScratch &scratch);
void planeBoxMean(std::vector<float> &plane, int width, int height, int radius);

// Maximum (or minimum) over the clipped window.
void planeMinMax(float *plane, int width, int height, int radius, bool maximum, PlaneScratch &scratch);
void planeMinMax(std::vector<float> &plane, int width, int height, int radius, bool maximum);
