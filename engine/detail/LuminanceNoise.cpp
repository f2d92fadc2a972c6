#include "engine/detail/LuminanceNoise.h"

#include "engine/detail/Luminance.h"
#include "engine/detail/Noise.h"
#include "engine/ops/LargeBuffer.h"
#include "engine/ops/RowSplitter.h"

#include <algorithm>
#include <cmath>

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

// The plane smoothed once with the B3 kernel at offsets of `step`.
std::vector<float> atrousSmooth(const std::vector<float> &plane, int width, int height, int step)
{
    const size_t w = size_t(width);
    std::vector<float> rows = largeVector<float>(plane.size()), out = largeVector<float>(plane.size());
    const int reach = 2 * step;
    const int inFirst = std::min(reach, width), inLast = std::max(inFirst, width - reach);
    parallelRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *in = plane.data() + size_t(y) * w;
            float *o = rows.data() + size_t(y) * w;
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
            // Inside, tap by tap over the row: the same sums in the same order.
            std::fill(o + inFirst, o + inLast, 0.0f);
            for (int t = 0; t < 5; ++t) {
                const float *from = in + (t - 2) * step;
                #pragma omp simd
                for (int x = inFirst; x < inLast; ++x)
                    o[x] += kTaps[t] * from[x];
            }
        }
    });
    parallelRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *in[5];
            for (int t = 0; t < 5; ++t)
                in[t] = rows.data() + size_t(reflect(y + (t - 2) * step, height)) * w;
            float *o = out.data() + size_t(y) * w;
            #pragma omp simd
            for (size_t x = 0; x < w; ++x) {
                float sum = 0.0f;
                for (int t = 0; t < 5; ++t)
                    sum += kTaps[t] * in[t][x];
                o[x] = sum;
            }
        }
    });
    return out;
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
    std::vector<float> y0 = largeVector<float>(count);
    eachPixel([&](size_t i) { y0[i] = std::cbrt(std::max(0.0f, luminanceOf(pixels + i * 4))); });
    std::vector<NoiseSample> samples;
    noiseSamples(y0, width, height, samples);
    const Noise model = fitNoise(samples);
    const float k = float(std::min(100.0, amount) * 3.2 / 100.0);

    std::vector<float> cur = largeVector<float>(count), acc = largeVector<float>(count);
    std::copy(y0.begin(), y0.end(), cur.begin());
    for (int level = 0; level < kLevels; ++level) {
        std::vector<float> next = atrousSmooth(cur, width, height, 1 << level);
        const float weighted = kWeight[level] * k;
        eachPixel([&](size_t i) {
            const float d = cur[i] - next[i];
            float f = 0.0f;
            if (d * d > 1e-20f) {
                const float t =
                    std::sqrt(float(model.variance(double(next[i])))) * kNoiseFactor[level] * weighted;
                f = std::max(0.0f, 1.0f - t * t / (d * d));
            }
            acc[i] += d * f;
        });
        cur = std::move(next);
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
