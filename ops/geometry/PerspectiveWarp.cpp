#include "ops/geometry/PerspectiveWarp.h"

#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace geometry {

namespace {

void cubicWeights(double t, double w[4])
{
    const double t2 = t * t, t3 = t2 * t;
    w[0] = (-t3 + 2 * t2 - t) / 2;
    w[1] = (3 * t3 - 5 * t2 + 2) / 2;
    w[2] = (-3 * t3 + 4 * t2 + t) / 2;
    w[3] = (t3 - t2) / 2;
}

using Float2 = float __attribute__((vector_size(8)));
using Float4 = float __attribute__((vector_size(16)));
using Double2 = double __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));

Float4 loaded(const float *p)
{
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Two floats widened to doubles.
Double2 widened(const float *p)
{
    Float2 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, Double2);
}

Float4 lowest(Float4 a, Float4 b)
{
    return b < a ? b : a;
}

Float4 highest(Float4 a, Float4 b)
{
    return a < b ? b : a;
}

// One output pixel (i, j). gather(ix, iy, taps) points taps[4 r + c] at the
// four floats of source pixel (ix - 1 + c, iy - 1 + r), indices clamped to the
// picture.
template <bool Wide, typename Gather>
[[gnu::always_inline]] inline void samplePixel(const Matrix3Of<double> &m, int i, int j, int width,
                                               int height, const Gather &gather, float *out)
{
    const double x = i + 0.5, y = j + 0.5;
    const double z = at(m, 2, 0) * x + at(m, 2, 1) * y + at(m, 2, 2);
    const double sx = (at(m, 0, 0) * x + at(m, 0, 1) * y + at(m, 0, 2)) / z - 0.5;
    const double sy = (at(m, 1, 0) * x + at(m, 1, 1) * y + at(m, 1, 2)) / z - 0.5;
    // Written so that a position that is not a number fails the test too.
    if (!(sx > -1 && sx < width && sy > -1 && sy < height)) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
        return;
    }
    // floor() of a value above -1, without a library call.
    const int ix = int(sx) - (sx < 0 ? 1 : 0);
    const int iy = int(sy) - (sy < 0 ? 1 : 0);
    const float *taps[16];
    gather(ix, iy, taps);
    double wx[4], wy[4];
    cubicWeights(sx - ix, wx);
    cubicWeights(sy - iy, wy);
    // All four channels at once, lane by lane in the order of the scalar
    // sums; alpha is dropped after.
    Float4 v;
    if constexpr (Wide) {
        Double4 sum = {0, 0, 0, 0};
        for (int r = 0; r < 4; ++r) {
            Double4 across = {0, 0, 0, 0};
            for (int c = 0; c < 4; ++c)
                across += wx[c] * __builtin_convertvector(loaded(taps[r * 4 + c]), Double4);
            sum += wy[r] * across;
        }
        v = __builtin_convertvector(sum, Float4);
    } else {
        Double2 sumRg = {0, 0}, sumBa = {0, 0};
        for (int r = 0; r < 4; ++r) {
            Double2 rg = {0, 0}, ba = {0, 0};
            for (int c = 0; c < 4; ++c) {
                const float *p = taps[r * 4 + c];
                rg += wx[c] * widened(p);
                ba += wx[c] * widened(p + 2);
            }
            sumRg += wy[r] * rg;
            sumBa += wy[r] * ba;
        }
        const Float2 rg = __builtin_convertvector(sumRg, Float2), ba = __builtin_convertvector(sumBa, Float2);
        v = Float4{rg[0], rg[1], ba[0], ba[1]};
    }
    // The 2 x 2 nearest pixels are the middle of the 4 x 4; the minima and
    // maxima pick as std::min and std::max do.
    const Float4 a = loaded(taps[5]), b = loaded(taps[6]), c = loaded(taps[9]), d = loaded(taps[10]);
    const Float4 lo = lowest(lowest(a, b), lowest(c, d));
    const Float4 hi = highest(highest(a, b), highest(c, d));
    const Float4 clamped = lowest(highest(v, lo), hi); // std::clamp's order
    out[0] = clamped[0];
    out[1] = clamped[1];
    out[2] = clamped[2];
    out[3] = 1;
}

void clampedTaps(int ix, int iy, int width, int height, int cols[4], int rows[4])
{
    for (int k = 0; k < 4; ++k) {
        cols[k] = std::clamp(ix - 1 + k, 0, width - 1);
        rows[k] = std::clamp(iy - 1 + k, 0, height - 1);
    }
}

struct RowJob {
    Matrix3Of<double> m;
    const float *rgba;
    int width, height;
    float *out;
};

template <bool Wide> [[gnu::always_inline]] inline void warpRows(const RowJob &job, int first, int last)
{
    const int width = job.width, height = job.height;
    const std::size_t stride = std::size_t(width) * 4;
    const auto gather = [&](int ix, int iy, const float **taps) {
        if (ix >= 1 && ix + 2 < width && iy >= 1 && iy + 2 < height) {
            const float *base = job.rgba + std::size_t(iy - 1) * stride + std::size_t(ix - 1) * 4;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    taps[r * 4 + c] = base + std::size_t(r) * stride + std::size_t(c) * 4;
            return;
        }
        int cols[4], rows[4];
        clampedTaps(ix, iy, width, height, cols, rows);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                taps[r * 4 + c] = job.rgba + std::size_t(rows[r]) * stride + std::size_t(cols[c]) * 4;
    };
    for (int j = first; j < last; ++j) {
        float *row = job.out + std::size_t(j) * stride;
        for (int i = 0; i < width; ++i)
            samplePixel<Wide>(job.m, i, j, width, height, gather, row + std::size_t(i) * 4);
    }
}

void warpRowsNarrow(const RowJob &job, int first, int last)
{
    warpRows<false>(job, first, last);
}

// Four doubles a lane on processors that have them; no fused multiply-add,
// so the bits are those of the narrow form.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void warpRowsWide(const RowJob &job, int first, int last)
{
    warpRows<true>(job, first, last);
}

bool wideLanes()
{
    return __builtin_cpu_supports("avx2");
}
#else
void warpRowsWide(const RowJob &job, int first, int last)
{
    warpRows<false>(job, first, last);
}

bool wideLanes()
{
    return false;
}
#endif

} // namespace

unset::Buffer<float> warpPerspective(const Homography &transform, const float *rgba, int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    const std::size_t stride = std::size_t(width) * 4;
    if (!rgba) {
        unset::Buffer<float> black(stride * std::size_t(height), 0.0f);
        for (std::size_t i = 3; i < black.size(); i += 4)
            black[i] = 1;
        return black;
    }
    unset::Buffer<float> out(stride * std::size_t(height)); // every pixel is written below
    const RowJob job{transform.matrix, rgba, width, height, out.data()};
    // Every pixel is computed alone, so any split of the rows gives the same bits.
    const bool wide = wideLanes();
    workers::forRows(height, [&](int first, int last) {
        if (wide)
            warpRowsWide(job, first, last);
        else
            warpRowsNarrow(job, first, last);
    });
    return out;
}

void warpPerspectiveRows(const Homography &transform, int x0, int y, int count, float *out, int width,
                         int height, const PixelFetch &fetch)
{
    if (count < 1 || !out || width < 1 || height < 1 || !fetch)
        return;
    // Columns past the largest int do not exist.
    if (x0 > 0 && count > std::numeric_limits<int>::max() - x0)
        count = std::numeric_limits<int>::max() - x0;
    float block[16][4];
    const auto gather = [&](int ix, int iy, const float **taps) {
        int cols[4], rows[4];
        clampedTaps(ix, iy, width, height, cols, rows);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                fetch(cols[c], rows[r], block[r * 4 + c]);
                taps[r * 4 + c] = block[r * 4 + c];
            }
    };
    for (int k = 0; k < count; ++k)
        samplePixel<false>(transform.matrix, x0 + k, y, width, height, gather, out + std::size_t(k) * 4);
}

} // namespace geometry
