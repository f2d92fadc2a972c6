#include "engine/detail/LuminanceNoise.h"

#include "engine/detail/Luminance.h"
#include "engine/detail/Noise.h"
#include "engine/detail/PlaneFilters.h"
#include "engine/ops/LargeBuffer.h"
#include "engine/ops/RowSplitter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kLevels = 5;
constexpr float kNoiseFactor[kLevels] = {0.8908f, 0.2007f, 0.0856f, 0.0413f, 0.0205f};
constexpr float kWeight[kLevels] = {1.0f, 1.0f, 0.9f, 0.75f, 0.6f};
constexpr float kTaps[5] = {1.0f / 16.0f, 1.0f / 4.0f, 3.0f / 8.0f, 1.0f / 4.0f, 1.0f / 16.0f};

// Reflection without repeating the edge: -1 reads 1, n reads n - 2.
int reflect(int i, int n)
{
    if (n == 1)
        return 0;
    while (i < 0 || i >= n)
        i = i < 0 ? -i : 2 * n - 2 - i;
    return i;
}

// The row pass of one smoothing with the B3 kernel at offsets of `step`:
// `plane` into `rows`.
void smoothRows(const float *plane, float *rows, int width, int height, int step)
{
    const size_t w = size_t(width);
    const int reach = 2 * step;
    const int inFirst = std::min(reach, width), inLast = std::max(inFirst, width - reach);
    parallelRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *in = plane + size_t(y) * w;
            float *o = rows + size_t(y) * w;
            const auto reflected = [&](int x) {
                float sum = 0.0f;
                for (int t = 0; t < 5; ++t)
                    sum += kTaps[t] * in[reflect(x + (t - 2) * step, width)];
                o[x] = sum;
            };
            for (int x = 0; x < inFirst; ++x)
                reflected(x);
            for (int x = inLast; x < width; ++x)
                reflected(x);
                // Inside, the five taps in order from the most negative offset.
#pragma omp simd
            for (int x = inFirst; x < inLast; ++x)
                o[x] = (((0.0f + kTaps[0] * in[x - reach]) + kTaps[1] * in[x - step]) + kTaps[2] * in[x]) +
                       kTaps[3] * in[x + step] + kTaps[4] * in[x + reach];
        }
    });
}

// The shrinking of one level: the threshold's factor and the noise model.
struct Level {
    float factor, weighted;
    double slope, offset;
};

// The square roots below take values of at least 1e-12 and set no errno (the
// file is built without it), so the loop vectorises.

// Choices made on bits, which spare the loop below its branches.
inline double either(bool first, double a, double b)
{
    const uint64_t mask = 0u - uint64_t(first);
    return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) | (std::bit_cast<uint64_t>(b) & ~mask));
}

inline float valueOrZero(bool keep, float v)
{
    return std::bit_cast<float>(std::bit_cast<uint32_t>(v) & (0u - uint32_t(keep)));
}

// The column pass of one smoothing, from the five rows of the row pass, with
// the shrinking of the level's detail d = cur - next into the sum; next is
// written over cur.
[[gnu::always_inline]] inline void shrinkRow(const float *const in[5], float *cur, float *sum, size_t w,
                                             const Level &at)
{
    const float *a = in[0], *b = in[1], *m = in[2], *d = in[3], *e = in[4];
#pragma omp simd
    for (size_t x = 0; x < w; ++x) {
        const float next =
            ((((0.0f + kTaps[0] * a[x]) + kTaps[1] * b[x]) + kTaps[2] * m[x]) + kTaps[3] * d[x]) +
            kTaps[4] * e[x];
        const float detail = cur[x] - next;
        // The maxima of std::max: the second value where the first is below it.
        const double level = double(next);
        const double line = at.slope * either(0.0 < level, level, 0.0) + at.offset;
        const double variance = either(1e-12 < line, line, 1e-12);
        const float t = std::sqrt(float(variance)) * at.factor * at.weighted;
        // Worked out for every detail, and kept where the detail is above 1e-10.
        const float garrote = 1.0f - t * t / (detail * detail);
        const float f = valueOrZero(detail * detail > 1e-20f, valueOrZero(0.0f < garrote, garrote));
        sum[x] += detail * f;
        cur[x] = next;
    }
}

void smoothColumnsAndShrink(const float *const in[5], float *cur, float *sum, size_t w, const Level &at)
{
    shrinkRow(in, cur, sum, w, at);
}

// Eight floats a vector where the processor has them; no fused multiply-add,
// so every value rounds as above.
[[gnu::target("avx2")]] void smoothColumnsAndShrinkWide(const float *const in[5], float *cur, float *sum,
                                                        size_t w, const Level &at)
{
    shrinkRow(in, cur, sum, w, at);
}

} // namespace

void reduceLuminanceNoise(float *pixels, int width, int height, double amount)
{
    if (width < 8 || height < 8 || !(amount > 0.0))
        return;
    const size_t w = size_t(width), count = w * size_t(height);
    const auto eachPixel = [&](auto &&body) {
        parallelRows(height, [&](int first, int last) {
            for (size_t i = size_t(first) * w; i < size_t(last) * w; ++i)
                body(i);
        });
    };
    // cur holds each level's input and, once the row pass has read it, its
    // output: the column pass writes next over it, beside the shrinking.
    // acc, the sum of the shrunk details, starts at 0.
    std::vector<float> y0 = largeVector<float>(count);
    const std::unique_ptr<float[]> cur = unsetPlane(count), rows = unsetPlane(count), acc = unsetPlane(count);
    eachPixel([&](size_t i) {
        cur[i] = y0[i] = std::cbrt(std::max(0.0f, luminanceOf(pixels + i * 4)));
        acc[i] = 0.0f;
    });
    std::vector<NoiseSample> samples;
    noiseSamples(y0, width, height, samples);
    const Noise model = fitNoise(samples);
    const float k = float(std::min(100.0, amount) * 3.2 / 100.0);

    for (int level = 0; level < kLevels; ++level) {
        const int step = 1 << level;
        smoothRows(cur.get(), rows.get(), width, height, step);
        const float weighted = kWeight[level] * k;
        static const bool wide = __builtin_cpu_supports("avx2");
        parallelRows(height, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const float *in[5];
                for (int t = 0; t < 5; ++t)
                    in[t] = rows.get() + size_t(reflect(y + (t - 2) * step, height)) * w;
                const Level at{kNoiseFactor[level], weighted, model.slope, model.offset};
                float *c = cur.get() + size_t(y) * w, *sum = acc.get() + size_t(y) * w;
                if (wide)
                    smoothColumnsAndShrinkWide(in, c, sum, w, at);
                else
                    smoothColumnsAndShrink(in, c, sum, w, at);
            }
        });
    }
    eachPixel([&](size_t i) {
        if (!(y0[i] > 1e-4f))
            return;
        const float r = std::max(0.0f, acc[i] + cur[i]) / y0[i];
        const float gain = std::min(8.0f, r * r * r);
        float *p = pixels + i * 4;
        p[0] *= gain;
        p[1] *= gain;
        p[2] *= gain;
    });
}
