#include "engine/detail/Noise.h"

#include "engine/detail/Luminance.h"
#include "engine/ops/LargeBuffer.h"
#include "engine/ops/RowSplitter.h"
#include "engine/ops/UnsetBuffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <immintrin.h>

namespace {

constexpr int kStrip = 64;

// Eight rows of eight floats into eight columns.
[[gnu::target("avx2")]] [[gnu::always_inline]] inline void transpose8(__m256 v[8])
{
    __m256 t[8];
    for (int k = 0; k < 8; k += 2) {
        t[k] = _mm256_unpacklo_ps(v[k], v[k + 1]);
        t[k + 1] = _mm256_unpackhi_ps(v[k], v[k + 1]);
    }
    __m256 u[8];
    for (int k = 0; k < 8; k += 4) {
        u[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
        v[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
    }
}

// The running-sum rule of one line of n values `step` apart, into `out`: the
// sum of the window's in-picture values over their count. The window is
// clipped on the left, then whole, then clipped on the right.
void boxLine(const float *in, float *out, int n, size_t step, int r)
{
    double sum = 0.0;
    for (int i = 0; i <= std::min(n - 1, r); ++i)
        sum += in[size_t(i) * step];
    int x = 0;
    for (; x < std::min(r, n); ++x) {
        out[size_t(x) * step] = float(sum / double(std::min(x + r, n - 1) + 1));
        if (x + r + 1 < n)
            sum += in[size_t(x + r + 1) * step];
    }
    const double whole = 2 * r + 1;
    for (; x + r < n; ++x) {
        out[size_t(x) * step] = float(sum / whole);
        if (x + r + 1 < n)
            sum += in[size_t(x + r + 1) * step];
        sum -= in[size_t(x - r) * step];
    }
    for (; x < n; ++x) {
        out[size_t(x) * step] = float(sum / double(n - x + r));
        sum -= in[size_t(x - r) * step];
    }
}

// Running sums of eight lines in doubles.
struct EightSums {
    __m256d lo, hi;

    [[gnu::target("avx2")]] [[gnu::always_inline]] EightSums() : lo(_mm256_setzero_pd()), hi(_mm256_setzero_pd()) {}
    [[gnu::target("avx2")]] [[gnu::always_inline]] void add(const double *v)
    {
        lo = _mm256_add_pd(lo, _mm256_loadu_pd(v));
        hi = _mm256_add_pd(hi, _mm256_loadu_pd(v + 4));
    }
    [[gnu::target("avx2")]] [[gnu::always_inline]] void sub(const double *v)
    {
        lo = _mm256_sub_pd(lo, _mm256_loadu_pd(v));
        hi = _mm256_sub_pd(hi, _mm256_loadu_pd(v + 4));
    }
    [[gnu::target("avx2")]] [[gnu::always_inline]] void meanInto(double count, float *out) const
    {
        const __m256d c = _mm256_set1_pd(count);
        const __m128 a = _mm256_cvtpd_ps(_mm256_div_pd(lo, c)), b = _mm256_cvtpd_ps(_mm256_div_pd(hi, c));
        _mm256_storeu_ps(out, _mm256_insertf128_ps(_mm256_castps128_ps256(a), b, 1));
    }
};

// Eight rows of the row pass at once, four doubles a vector: the rows are
// turned into columns of eight (in doubles) by 8 x 8 transposes, their running
// sums taken with the same additions, subtractions and divisions as boxLine's,
// and the means turned back. `sums` and `means` hold 8 x n values each.
[[gnu::target("avx2")]] void boxEightRowsWide(const float *in, float *out, int n, int r, double *sums,
                                              float *means)
{
    const size_t w = size_t(n);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256 v[8];
        for (int k = 0; k < 8; ++k)
            v[k] = _mm256_loadu_ps(in + size_t(k) * w + size_t(x));
        transpose8(v);
        for (int i = 0; i < 8; ++i) {
            double *d = sums + size_t(x + i) * 8;
            _mm256_storeu_pd(d, _mm256_cvtps_pd(_mm256_castps256_ps128(v[i])));
            _mm256_storeu_pd(d + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(v[i], 1)));
        }
    }
    for (; x < n; ++x)
        for (int k = 0; k < 8; ++k)
            sums[size_t(x) * 8 + size_t(k)] = double(in[size_t(k) * w + size_t(x)]);

    // No lambdas here: they would not share this function's target.
    EightSums sum;
    for (int i = 0; i <= std::min(n - 1, r); ++i)
        sum.add(sums + size_t(i) * 8);
    x = 0;
    for (; x < std::min(r, n); ++x) {
        sum.meanInto(double(std::min(x + r, n - 1) + 1), means + size_t(x) * 8);
        if (x + r + 1 < n)
            sum.add(sums + size_t(x + r + 1) * 8);
    }
    const double whole = 2 * r + 1;
    for (; x + r < n; ++x) {
        sum.meanInto(whole, means + size_t(x) * 8);
        if (x + r + 1 < n)
            sum.add(sums + size_t(x + r + 1) * 8);
        sum.sub(sums + size_t(x - r) * 8);
    }
    for (; x < n; ++x) {
        sum.meanInto(double(n - x + r), means + size_t(x) * 8);
        sum.sub(sums + size_t(x - r) * 8);
    }

    x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256 v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = _mm256_loadu_ps(means + size_t(x + i) * 8);
        transpose8(v);
        for (int k = 0; k < 8; ++k)
            _mm256_storeu_ps(out + size_t(k) * w + size_t(x), v[k]);
    }
    for (; x < n; ++x)
        for (int k = 0; k < 8; ++k)
            out[size_t(k) * w + size_t(x)] = means[size_t(x) * 8 + size_t(k)];
}

// Columns x0 .. x0 + cols of the column pass, walked row by row with a
// running sum per column.
[[gnu::always_inline]] inline void boxColumnsBody(const float *rows, float *out, size_t w, int height, int r,
                                                  int x0, int cols)
{
    double sum[kStrip];
    const int top = std::min(height - 1, r);
    std::fill_n(sum, cols, 0.0);
    for (int y = 0; y <= top; ++y)
#pragma omp simd
        for (int c = 0; c < cols; ++c)
            sum[c] += rows[size_t(y) * w + size_t(x0 + c)];
    for (int y = 0; y < height; ++y) {
        const int count = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
        float *o = out + size_t(y) * w + size_t(x0);
#pragma omp simd
        for (int c = 0; c < cols; ++c)
            o[c] = float(sum[c] / count);
        if (y + r + 1 < height) {
            const float *add = rows + size_t(y + r + 1) * w + size_t(x0);
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                sum[c] += add[c];
        }
        if (y - r >= 0) {
            const float *sub = rows + size_t(y - r) * w + size_t(x0);
#pragma omp simd
            for (int c = 0; c < cols; ++c)
                sum[c] -= sub[c];
        }
    }
}

void boxColumns(const float *rows, float *out, size_t w, int height, int r, int x0, int cols)
{
    boxColumnsBody(rows, out, w, height, r, x0, cols);
}

[[gnu::target("avx2")]] void boxColumnsWide(const float *rows, float *out, size_t w, int height, int r, int x0,
                                            int cols)
{
    boxColumnsBody(rows, out, w, height, r, x0, cols);
}

// The 3 x 3 mean at an inside pixel, as boxMean of radius 1 gives it.
float mean3x3(const float *centre, size_t w)
{
    double column = 0.0;
    for (int j = -1; j <= 1; ++j) {
        const float *row = centre + std::ptrdiff_t(j) * std::ptrdiff_t(w);
        column += float((double(row[-1]) + double(row[0]) + double(row[1])) / 3.0);
    }
    return float(column / 3.0);
}

} // namespace

std::vector<float> boxMean(const std::vector<float> &plane, int width, int height, int radius)
{
    std::vector<float> rows = largeVector<float>(plane.size()), out = largeVector<float>(plane.size());
    boxMeanInto(plane.data(), out.data(), rows.data(), width, height, radius);
    return out;
}

void boxMeanInto(const float *plane, float *out, float *rows, int width, int height, int radius)
{
    if (width <= 0 || height <= 0)
        return;
    const size_t w = size_t(width);
    const int r = std::max(0, radius);
    static const bool wide = __builtin_cpu_supports("avx2");
    // The row pass reads only the plane and the column pass only the rows, so
    // the output may be the plane itself.
    parallelRows(height, [&](int first, int last) {
        int y = first;
        if (wide && last - first >= 8) {
            std::vector<double> sums(8 * w);
            std::vector<float> means(8 * w);
            for (; y + 8 <= last; y += 8)
                boxEightRowsWide(plane + size_t(y) * w, rows + size_t(y) * w, width, r, sums.data(),
                                 means.data());
        }
        for (; y < last; ++y)
            boxLine(plane + size_t(y) * w, rows + size_t(y) * w, width, 1, r);
    });
    // Columns in strips, each walked row by row with a running sum per column.
    const int strips = (width + kStrip - 1) / kStrip;
    parallelRows(strips, [&](int first, int last) {
        for (int strip = first; strip < last; ++strip) {
            const int x0 = strip * kStrip;
            (wide ? boxColumnsWide : boxColumns)(rows, out, w, height, r, x0, std::min(kStrip, width - x0));
        }
    });
}

void noiseSamples(const std::vector<float> &plane, int width, int height, std::vector<NoiseSample> &samples)
{
    noiseSamples(plane.data(), width, height, samples);
}

namespace {

// Samples into a vector or a large buffer.
template <class List> void samplesInto(const float *plane, int width, int height, List &samples)
{
    samples.clear();
    if (width < 3 || height < 3)
        return;
    // Samples sit inside the border, where the box mean's window is whole:
    // only their own means are worked out. Each grid row has its own place
    // in the list, so rows are sampled in parallel in the list's order.
    const size_t w = size_t(width);
    const int across = (width - 3) / 4 + 1, down = (height - 3) / 4 + 1;
    samples.resize(size_t(across) * size_t(down));
    parallelRows(down, [&](int first, int last) {
        for (int r = first; r < last; ++r) {
            NoiseSample *out = samples.data() + size_t(r) * size_t(across);
            const size_t y = size_t(1 + 4 * r);
            for (int j = 0; j < across; ++j) {
                const size_t i = y * w + size_t(1 + 4 * j);
                const float m = mean3x3(plane + i, w);
                out[j] = {m, std::fabs(plane[i] - m)};
            }
        }
    });
}

} // namespace

void noiseSamples(const float *plane, int width, int height, std::vector<NoiseSample> &samples)
{
    samplesInto(plane, width, height, samples);
}

void noiseSamples(const float *plane, int width, int height, unset::Buffer<NoiseSample> &samples)
{
    samplesInto(plane, width, height, samples);
}

NoiseEstimate estimateNoise(const float *pixels, int width, int height, int stride)
{
    if (width <= 0 || height <= 0)
        return {};
    const size_t w = size_t(width);
    // Both planes are written whole before they are read.
    unset::Buffer<float> y(w * size_t(height));
    parallelRows(height, [&](int first, int last) {
        for (size_t i = size_t(first) * w; i < size_t(last) * w; ++i) {
            const float v = luminanceOf(pixels + i * size_t(stride));
            y[i] = std::isfinite(v) ? v : 0.0f;
        }
    });
    NoiseEstimate estimate;
    unset::Buffer<NoiseSample> samples;
    noiseSamples(y.data(), width, height, samples);
    estimate.full = fitNoise(samples.data(), samples.size());

    const int w2 = (width + 1) / 2, h2 = (height + 1) / 2;
    unset::Buffer<float> binned(size_t(w2) * size_t(h2));
    parallelRows(h2, [&](int first, int last) {
        for (int by = first; by < last; ++by)
            for (int bx = 0; bx < w2; ++bx) {
                float sum = 0.0f;
                int count = 0;
                for (int j = 0; j < 2; ++j)
                    for (int i = 0; i < 2; ++i) {
                        const int sx = 2 * bx + i, sy = 2 * by + j;
                        if (sx < width && sy < height) {
                            sum += y[size_t(sy) * w + size_t(sx)];
                            ++count;
                        }
                    }
                binned[size_t(by) * size_t(w2) + size_t(bx)] = sum / float(count);
            }
    });
    noiseSamples(binned.data(), w2, h2, samples);
    estimate.binned = fitNoise(samples.data(), samples.size());
    return estimate;
}
