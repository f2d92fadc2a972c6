#pragma once
// Separable filters in place on a float plane, over the (2r + 1)-square window
// clipped at the plane's borders: first along rows, then along columns.

#include "platform/UnsetBuffer.h"

#include <cstddef>
#include <vector>

// Working memory that only grows and whose values are left unset (no pass to
// zero it).
template <typename T> struct Unset {
    unset::Buffer<T> values;
};

// Makes the buffer hold at least n values (their contents are not kept).
template <typename T> T *fitted(Unset<T> &buffer, std::size_t n)
{
    if (buffer.values.size() < n) {
        buffer.values = unset::Buffer<T>(); // the old block goes before the new one comes
        buffer.values = unset::Buffer<T>(n);
    }
    return buffer.values.data();
}

// A plane of n floats whose values are left unset.
inline unset::Buffer<float> unsetPlane(std::size_t n)
{
    return unset::Buffer<float>(n);
}

// Working lines of the filters, kept by a caller that filters many planes so
// that their memory is reused.
struct PlaneScratch {
    Unset<float> line, ring, ahead, behind;
    Unset<double> sums;
};

// Mean over the clipped window, by running sums in doubles.
void planeBoxMean(float *plane, int width, int height, int radius, PlaneScratch &scratch);
void planeBoxMean(std::vector<float> &plane, int width, int height, int radius);

// Maximum (or minimum) over the clipped window.
void planeMinMax(float *plane, int width, int height, int radius, bool maximum, PlaneScratch &scratch);
void planeMinMax(std::vector<float> &plane, int width, int height, int radius, bool maximum);

// The row passes alone, for callers that stream a plane row by row and run
// the column passes themselves; each gives the same values as the row pass of
// the whole-plane filter. `in` and `out` are distinct.
void rowBoxMean(const float *in, float *out, int width, int radius);
// The same on up to four lines at once (their running sums interleaved,
// which keeps the core busy where one sum would wait on the last addition).
void rowBoxMeans(const float *const *in, float *const *out, int lines, int width, int radius);
void rowMinMax(float *row, int width, int radius, bool maximum, PlaneScratch &scratch);
