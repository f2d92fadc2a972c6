#include "engine/detail/Noise.h"

#include "engine/detail/Luminance.h"
#include "engine/ops/RowSplitter.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kStrip = 64;

// The running-sum rule of one line of n values `step` apart, into `out`.
void boxLine(const float *in, float *out, int n, size_t step, int r)
{
    double sum = 0.0;
    const int first = std::min(n - 1, r);
    for (int i = 0; i <= first; ++i)
        sum += in[size_t(i) * step];
    for (int x = 0; x < n; ++x) {
        const int count = std::min(x + r, n - 1) - std::max(x - r, 0) + 1;
        out[size_t(x) * step] = float(sum / count);
        if (x + r + 1 < n)
            sum += in[size_t(x + r + 1) * step];
        if (x - r >= 0)
            sum -= in[size_t(x - r) * step];
    }
}

} // namespace

std::vector<float> boxMean(const std::vector<float> &plane, int width, int height, int radius)
{
    const size_t w = size_t(std::max(0, width));
    std::vector<float> rows(plane.size()), out(plane.size());
    if (width <= 0 || height <= 0)
        return out;
    const int r = std::max(0, radius);
    parallelRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            boxLine(plane.data() + size_t(y) * w, rows.data() + size_t(y) * w, width, 1, r);
    });
    // Columns in strips, each walked row by row with a running sum per column.
    const int strips = (width + kStrip - 1) / kStrip;
    parallelRows(strips, [&](int first, int last) {
        double sum[kStrip];
        for (int strip = first; strip < last; ++strip) {
            const int x0 = strip * kStrip;
            const int cols = std::min(kStrip, width - x0);
            const int top = std::min(height - 1, r);
            std::fill_n(sum, cols, 0.0);
            for (int y = 0; y <= top; ++y)
                for (int c = 0; c < cols; ++c)
                    sum[c] += rows[size_t(y) * w + size_t(x0 + c)];
            for (int y = 0; y < height; ++y) {
                const int count = std::min(y + r, height - 1) - std::max(y - r, 0) + 1;
                float *o = out.data() + size_t(y) * w + size_t(x0);
                for (int c = 0; c < cols; ++c)
                    o[c] = float(sum[c] / count);
                if (y + r + 1 < height) {
                    const float *add = rows.data() + size_t(y + r + 1) * w + size_t(x0);
                    for (int c = 0; c < cols; ++c)
                        sum[c] += add[c];
                }
                if (y - r >= 0) {
                    const float *sub = rows.data() + size_t(y - r) * w + size_t(x0);
                    for (int c = 0; c < cols; ++c)
                        sum[c] -= sub[c];
                }
            }
        }
    });
    return out;
}

void noiseSamples(const std::vector<float> &plane, int width, int height, std::vector<NoiseSample> &samples)
{
    samples.clear();
    if (width < 3 || height < 3)
        return;
    const std::vector<float> m = boxMean(plane, width, height, 1);
    const size_t w = size_t(width);
    samples.reserve(size_t((width - 3) / 4 + 1) * size_t((height - 3) / 4 + 1));
    for (int y = 1; y + 1 < height; y += 4)
        for (int x = 1; x + 1 < width; x += 4) {
            const size_t i = size_t(y) * w + size_t(x);
            samples.push_back({m[i], std::fabs(plane[i] - m[i])});
        }
}

NoiseEstimate estimateNoise(const float *pixels, int width, int height, int stride)
{
    if (width <= 0 || height <= 0)
        return {};
    const size_t w = size_t(width);
    std::vector<float> y(w * size_t(height));
    parallelRows(height, [&](int first, int last) {
        for (size_t i = size_t(first) * w; i < size_t(last) * w; ++i) {
            const float v = luminanceOf(pixels + i * size_t(stride));
            y[i] = std::isfinite(v) ? v : 0.0f;
        }
    });
    NoiseEstimate estimate;
    std::vector<NoiseSample> samples;
    noiseSamples(y, width, height, samples);
    estimate.full = fitNoise(samples);

    const int w2 = (width + 1) / 2, h2 = (height + 1) / 2;
    std::vector<float> binned(size_t(w2) * size_t(h2));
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
    noiseSamples(binned, w2, h2, samples);
    estimate.binned = fitNoise(samples);
    return estimate;
}
