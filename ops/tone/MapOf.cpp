/*
 * Turns a picture into the map a dynamic-range step works from, by one of two routes picked by the
 * settings' mode. Mode 1 takes a log grid from the picture, shifts it by the settings' offset and
 * passes it on to the local map builder. Any other mode averages log luminance into a coarse grid,
 * fits a smoothed straight line to each cell and stores slope, intercept and three percentiles.
 */
#include "ops/tone/BoxMean.h"
#include "ops/tone/DynRange.h"
#include "ops/tone/LocalMap.h"
#include "ops/tone/LocalSource.h"
#include "ops/tone/Luminance.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace dynrange {

namespace {

float kth(std::vector<float> values, double q)
{
    const std::size_t n = values.size();
    const std::size_t k = std::min(n - 1, std::size_t(q * double(n - 1)));
    std::nth_element(values.begin(), values.begin() + long(k), values.end());
    return values[k];
}

// The global mode: a self-guided filter of a log-luminance grid of at most
// 400 cells on the long side, with three percentiles.
Map globalMap(const float *rgba, int width, int height)
{
    // Capped at one cell per pixel: a larger grid would leave cells that no
    // pixel reaches and skew the percentiles towards black.
    const double scale = std::min(400.0 / double(std::max(width, height)), 1.0);
    const int gw = int(std::max(1L, std::lround(double(width) * scale)));
    const int gh = int(std::max(1L, std::lround(double(height) * scale)));
    const std::size_t cells = std::size_t(gw) * std::size_t(gh);
    std::vector<float> sums(cells, 0.0f);
    std::vector<int> counts(cells, 0);
    const long long w = width, h = height;
    std::vector<int> column(static_cast<std::size_t>(w));
    for (long long x = 0; x < w; ++x)
        column[std::size_t(x)] = int(std::min<long long>(gw - 1, x * gw / w));
    // A piece scans the picture's rows but adds only those that land in its own grid rows, so a
    // cell is written by one piece alone and the sums need no lock.
    workers::forThreadPieces(gh, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        for (long long y = 0; y < h; ++y) {
            const long long gy = std::min<long long>(gh - 1, y * gh / h);
            if (gy < begin || gy >= end)
                continue;
            const float *row = rgba + std::size_t(y * w) * 4;
            for (long long x = 0; x < w; ++x) {
                const std::size_t c = std::size_t(gy) * std::size_t(gw) + std::size_t(column[std::size_t(x)]);
                sums[c] += std::log2(usableLuminance(row + x * 4) + 0.002f);
                ++counts[c];
            }
        }
    });
    std::vector<float> grid(cells), squares(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        grid[i] = counts[i] > 0 ? sums[i] / float(counts[i]) : float(kBlackLog);
        squares[i] = grid[i] * grid[i];
    }
    // 400 cells give a radius of 14; 40 cells would give 1, raised to 2.
    const int r1 = std::max(2, int(std::lroundf(0.035f * float(std::max(gw, gh)))));
    std::vector<float> mI, mII;
    boxMeans({&grid, &squares}, {&mI, &mII}, gw, gh, r1);
    std::vector<float> a(cells), b(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const float var = std::max(0.0f, mII[i] - mI[i] * mI[i]);
        // In a flat area the variance is near 0, so the slope is too and the result is the local
        // mean. A variance of 2.7 gives slope 0.9, which keeps most of an edge.
        a[i] = var / (var + 0.3f);
        b[i] = mI[i] - a[i] * mI[i];
    }
    Map map;
    map.width = gw;
    map.height = gh;
    boxMeans({&a, &b}, {&map.slope, &map.intercept}, gw, gh, r1);
    std::vector<float> filtered(cells);
    for (std::size_t i = 0; i < cells; ++i)
        filtered[i] = map.slope[i] * grid[i] + map.intercept[i];
    map.median = kth(filtered, 0.5);
    map.low = kth(filtered, 0.005);
    map.high = kth(std::move(filtered), 0.995);
    return map;
}

} // namespace

bool hasWork(const Settings &s)
{
    return s.amount != 0 || s.highlights != 0 || s.shadows != 0 || s.digitalHighlights != 0 ||
           s.digitalShadows != 0;
}

Map mapOf(const float *rgba, int width, int height, const Settings &settings)
{
    if (width < 1 || height < 1 || !rgba)
        return {};
    if (settings.mode == 1) {
        FloatPlane grid = localGridOf(rgba, width, height);
        const float shift = logOffsetOf(settings);
        for (float &v : grid.values)
            v += shift;
        return localMapFromGrid(std::move(grid), settings);
    }
    return globalMap(rgba, width, height);
}

} // namespace dynrange
