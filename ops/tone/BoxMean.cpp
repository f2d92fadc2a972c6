/*
 * Computes box means in time that does not depend on the radius, and builds a guided filter's
 * coefficients from them. A running sum goes along each row into a temporary plane, then another
 * goes down the columns of that plane into the destination. The vector versions size and check
 * their planes and hand raw pointers to boxMeansInto, which does the work. Windows shrink at the
 * borders, so an edge value is a mean over fewer pixels and not over padding.
 */
#include "ops/tone/BoxMean.h"

#include "ops/tone/Buffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstddef>

namespace dynrange {

namespace {

// Running window along one line of `count` values `stride` apart.
void slide(const float *in, float *out, long long count, long long stride, long long radius)
{
    // Double precision keeps the rounding of many additions and subtractions far below what a
    // float result shows.
    double sum = 0;
    long long n = 0;
    for (long long i = 0; i <= std::min(count - 1, radius); ++i, ++n)
        sum += double(in[i * stride]);
    for (long long x = 0; x < count; ++x) {
        out[x * stride] = float(sum / double(n));
        // These tests come after the output is written, so they prepare the window of x + 1. With
        // 64-bit indices, a radius near the int limit does not overflow the sum.
        if (x + radius + 1 < count) {
            sum += double(in[(x + radius + 1) * stride]);
            ++n;
        }
        if (x - radius >= 0) {
            sum -= double(in[(x - radius) * stride]);
            --n;
        }
    }
}

// The same window along kLanes rows `rowStride` apart at once: each row's
// sum is its own chain of additions, as in slide, and the rows side by side
// keep the adder and the divider busy while one chain waits.
constexpr int kLanes = 4;

void slideRows(const float *in, float *out, long long count, std::size_t rowStride, long long radius)
{
    double sum[kLanes] = {};
    long long n = 0;
    for (long long i = 0; i <= std::min(count - 1, radius); ++i, ++n)
#pragma omp simd
        for (int l = 0; l < kLanes; ++l)
            sum[l] += double(in[std::size_t(l) * rowStride + std::size_t(i)]);
    for (long long x = 0; x < count; ++x) {
        const double d = double(n);
#pragma omp simd
        for (int l = 0; l < kLanes; ++l)
            out[std::size_t(l) * rowStride + std::size_t(x)] = float(sum[l] / d);
        if (x + radius + 1 < count) {
            const std::size_t at = std::size_t(x + radius + 1);
#pragma omp simd
            for (int l = 0; l < kLanes; ++l)
                sum[l] += double(in[std::size_t(l) * rowStride + at]);
            ++n;
        }
        if (x - radius >= 0) {
            const std::size_t at = std::size_t(x - radius);
#pragma omp simd
            for (int l = 0; l < kLanes; ++l)
                sum[l] -= double(in[std::size_t(l) * rowStride + at]);
            --n;
        }
    }
}

} // namespace

// Averaging the row means down a column gives the true mean of the rectangle, because every row of
// a window has the same number of values in it. At a corner with radius 1 that is 2 x 2 = 4
// pixels. Surplus sources or destinations are ignored.
void boxMeansInto(const std::vector<const float *> &sources, const std::vector<float *> &destinations,
                  int width, int height, int radius)
{
    const std::size_t planes = std::min(sources.size(), destinations.size());
    if (width < 1 || height < 1 || planes == 0)
        return;
    const std::size_t cells = std::size_t(width) * std::size_t(height);
    const long long r = std::max(0, radius);
    // The column pass still needs rows above the one it writes, so the row means get planes of
    // their own.
    std::vector<tonebuffers::Buffer<float>> across(planes);
    for (auto &plane : across)
        plane.resize(cells);
    workers::forThreadPieces(height, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        const std::size_t w = std::size_t(width);
        for (std::size_t p = 0; p < planes; ++p) {
            int y = begin;
            // Full groups of kLanes rows go side by side and the rest one by one. Each row's
            // additions run in the same order either way, so the grouping does not change the
            // result.
            for (; y + kLanes <= end; y += kLanes)
                slideRows(sources[p] + std::size_t(y) * w, across[p].data() + std::size_t(y) * w, width, w,
                          r);
            for (; y < end; ++y)
                slide(sources[p] + std::size_t(y) * w, across[p].data() + std::size_t(y) * w, width, 1, r);
        }
    });
    // Down the columns a few at a time, one double accumulator per column.
    workers::forThreadPieces(width, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        const std::size_t w = std::size_t(width);
        const int span = end - begin;
        // Each piece sums only its own columns, so no two threads write the same accumulator or
        // the same output value.
        std::vector<double> sums(static_cast<std::size_t>(std::max(span, 0)));
        double *sum = sums.data();
        for (std::size_t p = 0; p < planes; ++p) {
            const float *in = across[p].data() + begin;
            float *out = destinations[p] + begin;
            // The accumulators are shared by the planes in turn and must start again from zero for
            // each.
            std::fill(sums.begin(), sums.end(), 0.0);
            long long n = 0;
            for (long long y = 0; y <= std::min<long long>(height - 1, r); ++y, ++n) {
                const float *row = in + std::size_t(y) * w;
#pragma omp simd
                for (int x = 0; x < span; ++x)
                    sum[x] += double(row[x]);
            }
            for (long long y = 0; y < height; ++y) {
                const double d = double(n);
                float *o = out + std::size_t(y) * w;
#pragma omp simd
                for (int x = 0; x < span; ++x)
                    o[x] = float(sum[x] / d);
                // As in slide, but whole rows enter and leave at once, so memory is read along
                // rows even though the window moves down.
                if (y + r + 1 < height) {
                    const float *row = in + std::size_t(y + r + 1) * w;
#pragma omp simd
                    for (int x = 0; x < span; ++x)
                        sum[x] += double(row[x]);
                    ++n;
                }
                if (y - r >= 0) {
                    const float *row = in + std::size_t(y - r) * w;
#pragma omp simd
                    for (int x = 0; x < span; ++x)
                        sum[x] -= double(row[x]);
                    --n;
                }
            }
        }
    });
}

void boxMeans(const std::vector<const std::vector<float> *> &sources,
              const std::vector<std::vector<float> *> &destinations, int width, int height, int radius)
{
    const std::size_t planes = std::min(sources.size(), destinations.size());
    const std::size_t cells = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    std::vector<const float *> in;
    std::vector<float *> out;
    bool usable = cells > 0;
    for (std::size_t p = 0; p < planes; ++p) {
        // All resizing is done before the pointers are taken below, as a resize can move a
        // vector's storage.
        destinations[p]->resize(cells);
        usable = usable && sources[p]->size() >= cells;
    }
    // One short source sets every destination to zero, not just its own.
    if (!usable) { // a short source has no mean
        for (std::size_t p = 0; p < planes; ++p)
            destinations[p]->assign(cells, 0.0f);
        return;
    }
    for (std::size_t p = 0; p < planes; ++p) {
        in.push_back(sources[p]->data());
        out.push_back(destinations[p]->data());
    }
    boxMeansInto(in, out, width, height, radius);
}

void boxMean(const std::vector<float> &source, std::vector<float> &destination, int width, int height,
             int radius)
{
    boxMeans({&source}, {&destination}, width, height, radius);
}

// Fits source as a * guide + b within each window, then averages a and b, because each pixel lies
// in many windows. Sources too short for the size give zero slope and intercept.
void guidedFilter(std::span<const float> guide, std::span<const float> source, int width, int height,
                  int radius, float epsilon, std::vector<float> &meanSlope, std::vector<float> &meanIntercept)
{
    const std::size_t cells = width > 0 && height > 0 ? std::size_t(width) * std::size_t(height) : 0;
    if (guide.size() < cells || source.size() < cells) {
        meanSlope.assign(cells, 0.0f);
        meanIntercept.assign(cells, 0.0f);
        return;
    }
    std::vector<float> ip(cells), ii(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        ip[i] = guide[i] * source[i];
        ii[i] = guide[i] * guide[i];
    }
    std::vector<float> mI(cells), mp(cells), mIp(cells), mII(cells);
    boxMeansInto({guide.data(), source.data(), ip.data(), ii.data()},
                 {mI.data(), mp.data(), mIp.data(), mII.data()}, width, height, radius);
    std::vector<float> &a = ip, &b = ii; // reused
    for (std::size_t i = 0; i < cells; ++i) {
        // Covariance over variance plus epsilon. A covariance of 0.02, a variance of 0.04 and an
        // epsilon of 0.01 give a slope of 0.4. Where the guide is flat the slope goes to 0 and b
        // becomes the local mean; epsilon also keeps that division from being 0 / 0.
        a[i] = (mIp[i] - mp[i] * mI[i]) / (mII[i] - mI[i] * mI[i] + epsilon);
        b[i] = mp[i] - a[i] * mI[i];
    }
    boxMeans({&a, &b}, {&meanSlope, &meanIntercept}, width, height, radius);
}

} // namespace dynrange
