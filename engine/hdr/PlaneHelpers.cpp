#include "engine/hdr/PlaneHelpers.h"

#include <cmath>

namespace hdr {

float percentileOf(const float *values, std::size_t count, double fraction, std::size_t step)
{
    step = std::max<std::size_t>(1, step);
    std::vector<float> samples;
    samples.reserve(count / step + 1);
    for (std::size_t i = 0; i < count; i += step)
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

// Running means of radius r along the rows [y0, y1) of a plane, in place, the
// sums in double so long rows keep their precision. Eight rows go side by
// side, copied out first: their sums are independent chains the processor
// overlaps, and they share one divisor per column. Each row's arithmetic is
// the same whichever rows it is grouped with.
void runningMeanRows(float *plane, int width, int y0, int y1, int r)
{
    constexpr int group = 8;
    const int reach = std::min(r, width - 1);
    std::vector<float> copy(std::size_t(group) * std::size_t(width));
    for (int y = y0; y < y1; y += group) {
        const int rows = std::min(group, y1 - y);
        const float *row[group];
        float *o[group];
        double sum[group];
        for (int g = 0; g < rows; ++g) {
            o[g] = plane + std::size_t(y + g) * std::size_t(width);
            float *c = copy.data() + std::size_t(g) * std::size_t(width);
            std::copy(o[g], o[g] + width, c);
            row[g] = c;
            sum[g] = 0;
            for (int i = 0; i <= reach; ++i)
                sum[g] += row[g][i];
        }
        for (int x = 0; x < width; ++x) {
            const double inv = 1.0 / double(std::min(width - 1, x + r) - std::max(0, x - r) + 1);
            for (int g = 0; g < rows; ++g)
                o[g][x] = float(sum[g] * inv);
            if (x + r + 1 < width)
                for (int g = 0; g < rows; ++g)
                    sum[g] += row[g][x + r + 1];
            if (x - r >= 0)
                for (int g = 0; g < rows; ++g)
                    sum[g] -= row[g][x - r];
        }
    }
}

// The same running mean down the columns [x0, x1) of a plane, in place,
// walking it row by row so that memory is read in order; each column keeps
// its own sum. A row is overwritten r rows before its last use, so the last
// r + 1 original rows are kept in a ring.
void runningMeanColumns(float *plane, int width, int height, int x0, int x1, int r)
{
    const int n = x1 - x0;
    const int ringRows = std::min(r, height - 1) + 1;
    std::vector<double> sum(std::size_t(n), 0.0);
    std::vector<float> ring(std::size_t(ringRows) * std::size_t(n));
    auto rowAt = [&](int y) { return plane + std::size_t(y) * std::size_t(width) + x0; };
    for (int y = 0; y < ringRows; ++y) {
        const float *row = rowAt(y);
        for (int i = 0; i < n; ++i)
            sum[std::size_t(i)] += row[i];
    }
    for (int y = 0; y < height; ++y) {
        const double inv = 1.0 / double(std::min(height - 1, y + r) - std::max(0, y - r) + 1);
        float *o = rowAt(y);
        float *saved = ring.data() + std::size_t(y % ringRows) * std::size_t(n);
        std::copy(o, o + n, saved);
        for (int i = 0; i < n; ++i)
            o[i] = float(sum[std::size_t(i)] * inv);
        if (y + r + 1 < height) {
            const float *add = rowAt(y + r + 1);
            for (int i = 0; i < n; ++i)
                sum[std::size_t(i)] += add[i];
        }
        if (y - r >= 0) {
            const float *drop = ring.data() + std::size_t((y - r) % ringRows) * std::size_t(n);
            for (int i = 0; i < n; ++i)
                sum[std::size_t(i)] -= drop[i];
        }
    }
}

template <typename Plane, typename Split>
void blurPasses(Plane &plane, int width, int height, int radius, Split split)
{
    if (radius <= 0 || width <= 0 || height <= 0 || plane.size() < std::size_t(width) * std::size_t(height))
        return;
    for (int pass = 0; pass < 3; ++pass) {
        split(height,
              [&](int first, int last) { runningMeanRows(plane.data(), width, first, last, radius); });
        split(width, [&](int first, int last) {
            runningMeanColumns(plane.data(), width, height, first, last, radius);
        });
    }
}

} // namespace

void boxBlur(std::vector<float> &plane, int width, int height, int radius)
{
    blurPasses(plane, width, height, radius, [](int count, const auto &body) { forBands(count, body); });
}

void boxBlur(Scratch<float> &plane, int width, int height, int radius)
{
    blurPasses(plane, width, height, radius, [](int count, const auto &body) { forBands(count, body); });
}

void boxBlurOnCallingThread(std::vector<float> &plane, int width, int height, int radius)
{
    blurPasses(plane, width, height, radius, [](int count, const auto &body) { body(0, count); });
}

} // namespace hdr
