#include "engine/hdr/PlaneHelpers.h"

#include <cmath>

namespace hdr {

float percentileOf(const std::vector<float> &values, double fraction, std::size_t step)
{
    step = std::max<std::size_t>(1, step);
    std::vector<float> samples;
    samples.reserve(values.size() / step + 1);
    for (std::size_t i = 0; i < values.size(); i += step)
        samples.push_back(std::isfinite(values[i]) ? values[i] : 0.0f);
    if (samples.empty())
        return 0.0f;
    const std::size_t n = samples.size();
    const double position = fraction * double(n - 1);
    std::size_t k = position > 0 ? std::size_t(position) : 0; // truncated toward zero
    k = std::min(n - 1, k);
    std::nth_element(samples.begin(), samples.begin() + std::ptrdiff_t(k), samples.end());
    return samples[k];
}

namespace {

// One running mean of radius r along `count` samples spaced `stride` apart,
// from `in` to `out`; the sum runs in double so long lines keep their precision.
void runningMean(const float *in, float *out, int count, std::ptrdiff_t stride, int r)
{
    double sum = 0;
    const int reach = std::min(r, count - 1);
    for (int i = 0; i <= reach; ++i)
        sum += in[i * stride];
    for (int i = 0; i < count; ++i) {
        const int lo = std::max(0, i - r);
        const int hi = std::min(count - 1, i + r);
        out[i * stride] = float(sum / double(hi - lo + 1));
        if (i + r + 1 < count)
            sum += in[(i + r + 1) * stride];
        if (i - r >= 0)
            sum -= in[(i - r) * stride];
    }
}

// The same running mean down the columns [x0, x1) of a plane, walking it row
// by row so that memory is read in order; each column keeps its own sum.
void runningMeanColumns(const float *in, float *out, int width, int height, int x0, int x1, int r)
{
    const int n = x1 - x0;
    std::vector<double> sum(std::size_t(n), 0.0);
    const int reach = std::min(r, height - 1);
    for (int y = 0; y <= reach; ++y) {
        const float *row = in + std::size_t(y) * std::size_t(width) + x0;
        for (int i = 0; i < n; ++i)
            sum[std::size_t(i)] += row[i];
    }
    for (int y = 0; y < height; ++y) {
        const double count = double(std::min(height - 1, y + r) - std::max(0, y - r) + 1);
        float *o = out + std::size_t(y) * std::size_t(width) + x0;
        for (int i = 0; i < n; ++i)
            o[i] = float(sum[std::size_t(i)] / count);
        if (y + r + 1 < height) {
            const float *add = in + std::size_t(y + r + 1) * std::size_t(width) + x0;
            for (int i = 0; i < n; ++i)
                sum[std::size_t(i)] += add[i];
        }
        if (y - r >= 0) {
            const float *drop = in + std::size_t(y - r) * std::size_t(width) + x0;
            for (int i = 0; i < n; ++i)
                sum[std::size_t(i)] -= drop[i];
        }
    }
}

} // namespace

namespace {

template <typename Split>
void blurPasses(std::vector<float> &plane, int width, int height, int radius, Split split)
{
    if (radius <= 0 || width <= 0 || height <= 0)
        return;
    std::vector<float> scratch(plane.size());
    for (int pass = 0; pass < 3; ++pass) {
        split(height, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const std::size_t row = std::size_t(y) * std::size_t(width);
                runningMean(plane.data() + row, scratch.data() + row, width, 1, radius);
            }
        });
        split(width, [&](int first, int last) {
            runningMeanColumns(scratch.data(), plane.data(), width, height, first, last, radius);
        });
    }
}

} // namespace

void boxBlur(std::vector<float> &plane, int width, int height, int radius)
{
    blurPasses(plane, width, height, radius, [](int count, const auto &body) { forBands(count, body); });
}

void boxBlurOnCallingThread(std::vector<float> &plane, int width, int height, int radius)
{
    blurPasses(plane, width, height, radius, [](int count, const auto &body) { body(0, count); });
}

} // namespace hdr
