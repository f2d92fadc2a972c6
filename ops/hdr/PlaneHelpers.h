#pragma once
// Small operations on float planes shared by every stage of the bracket merge:
// percentiles of sampled lists, the running-mean box blur and the one way the
// merge's per-pixel passes are split over the worker pool.

#include "platform/ScalarMaths.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace hdr {

// Luminance with the BT.2020 weights, in single precision.
inline float luminance(float r, float g, float b)
{
    return maths::luminance<float>(r, g, b);
}

// The value at `fraction` of the ascending order of the elements at 0, step,
// 2 step, ... (no interpolation); 0 for an empty list. Non-finite elements
// count as 0, so a stray NaN cannot break the selection.
float percentileOf(const float *values, std::size_t count, double fraction, std::size_t step);
// The values at `count` fractions of the ascending order of `samples`, each
// as percentileOf with step 1 gives it, written to out. The list may be
// reordered in place (non-finite samples become 0 first); each selection
// narrows the range of the next, so several cost little more than one.
// Long lists are counted on the worker pool; the result is the same.
void percentilesInPlace(std::vector<float> &samples, const double *fractions, float *out, int count);

// percentilesInPlace of the elements at 0, step, 2 step, ... of a list that
// stays as it is.
void percentilesOf(const float *values, std::size_t count, std::size_t step, const double *fractions,
                   float *out, int fractionCount);

inline float percentileOf(const std::vector<float> &values, double fraction, std::size_t step)
{
    return percentileOf(values.data(), values.size(), fraction, step);
}

// Scratch planes of a whole picture are written in full by the worker pool
// before they are read: clearing them first on one thread cost more than the
// filters themselves.
template <typename T> using Scratch = unset::Buffer<T>;

inline float percentileOf(const Scratch<float> &values, double fraction, std::size_t step)
{
    return percentileOf(values.data(), values.size(), fraction, step);
}

// Three horizontal-then-vertical running means of radius r over a one-channel
// plane, in place; the mean at a border counts only the samples inside. Costs
// the same for every radius; r <= 0 leaves the plane as it is.
void boxBlur(std::vector<float> &plane, int width, int height, int radius);
void boxBlur(Scratch<float> &plane, int width, int height, int radius);
// A blur split after its first horizontal pass, for a caller that makes the
// rows to blur itself: firstRowMeans fills rows [y0, y1) of planes a and b
// with that pass at radii ra and rb over the rows source(y, row) writes
// (`width` floats each), and boxBlurAfterFirstRows does the rest, so the
// pair gives what boxBlur gives for a plane of those rows.
void firstRowMeans(int width, int y0, int y1, const std::function<void(int, float *)> &source, float *a,
                   int ra, float *b, int rb);
void boxBlurAfterFirstRows(Scratch<float> &plane, int width, int height, int radius);
// The same blur without the worker pool, for callers that start no threads.
void boxBlurOnCallingThread(std::vector<float> &plane, int width, int height, int radius);
// Four planes interleaved (four floats per pixel) blurred at once, in bands
// on the workers; each comes out as boxBlurOnCallingThread gives it alone.
void boxBlurFourPlanes(std::vector<float> &planes, int width, int height, int radius);

// The number of bands forBands splits `count` into: 1 when the pool has one
// worker or count is below 64, else min(16, pool size).
inline int bandCount(int count)
{
    const int pool = workers::poolSize();
    return pool < 2 || count < 64 ? 1 : std::min(16, pool);
}

// Runs body(band, first, last) for each band of [0, count) (band b covers
// count * b / n up to count * (b + 1) / n of n = bandCount(count) bands), for
// passes that keep working memory per band. One band runs on the calling
// thread alone. Every band finishes before it returns; the first exception of
// a band reaches the caller.
template <typename Body> void forNumberedBands(int count, const Body &body)
{
    if (count <= 0)
        return;
    const int bands = bandCount(count);
    if (bands == 1) {
        body(0, 0, count);
        return;
    }
    workers::forPieces(bands, bands, bands, [&](int firstBand, int lastBand) {
        for (int b = firstBand; b < lastBand; ++b)
            body(b, int(static_cast<long long>(count) * b / bands),
                 int(static_cast<long long>(count) * (b + 1) / bands));
    });
}

// Runs body(first, last) over the same bands.
template <typename Body> void forBands(int count, const Body &body)
{
    forNumberedBands(count, [&](int, int first, int last) { body(first, last); });
}

} // namespace hdr
