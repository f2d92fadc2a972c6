/*
 * Prepares a picture for local tone mapping and turns a finished map into per-pixel gains.
 * localSourceOf does the work that depends on the picture alone: a coarse grid of log luminance,
 * the full-size luminance and its blurred log. mapFromSource then builds a map for given settings
 * from the grid, and localGains samples that map at every pixel. One source can therefore serve
 * many settings without another pass over the picture's colours.
 */
#include "engine/tone/LocalSource.h"

#include "engine/tone/BoxMean.h"
#include "engine/tone/Buffer.h"
#include "engine/tone/GridSample.h"
#include "engine/tone/LocalMap.h"
#include "engine/tone/Luminance.h"
#include "engine/tone/RowPool.h"

#include <algorithm>
#include <cmath>

namespace dynrange {

namespace {

// log2(0.002), the value a cell of zero luminance gets in localGridOf.
constexpr float kBlackLog = -8.965784f;

} // namespace

// A long side of 4000 gives 1.6, rounded to 2; small pictures still get 1.
int localRadius(int width, int height)
{
    return std::max(1L, std::lround(0.0004 * double(std::max(width, height))));
}

Plane localGridOf(const float *rgba, int width, int height)
{
    Plane grid;
    if (width < 1 || height < 1)
        return grid;
    // The long side shrinks to at most 800 cells and is never enlarged: 4000 x 3000 becomes 800 x
    // 600.
    const double scale = std::min(800.0 / double(std::max(width, height)), 1.0);
    grid.width = int(std::max(1L, std::lround(double(width) * scale)));
    grid.height = int(std::max(1L, std::lround(double(height) * scale)));
    const long long gw = grid.width, gh = grid.height, w = width, h = height;
    const std::size_t cells = std::size_t(gw * gh);
    std::vector<float> sums(cells, 0.0f);
    std::vector<int> counts(cells, 0);
    // Cells by the grid size itself, so that every cell receives pixels.
    std::vector<int> column(static_cast<std::size_t>(w));
    for (long long x = 0; x < w; ++x)
        column[std::size_t(x)] = int(std::min(gw - 1, x * gw / w));
    rowsInParallel(int(gh), [&](int begin, int end) {
        for (long long y = 0; y < h; ++y) {
            const long long gy = std::min(gh - 1, y * gh / h);
            // The work is split by grid rows, not picture rows. Each call scans all y but adds
            // only to its own grid rows, so two calls never write the same sum.
            if (gy < begin || gy >= end)
                continue;
            const float *row = rgba + std::size_t(y * w) * 4;
            float *sumRow = sums.data() + gy * gw;
            int *countRow = counts.data() + gy * gw;
            for (long long x = 0; x < w; ++x) {
                const int c = column[std::size_t(x)];
                sumRow[c] += usableLuminance(row + x * 4);
                ++countRow[c];
            }
        }
    });
    grid.values.resize(cells);
    for (std::size_t i = 0; i < cells; ++i)
        grid.values[i] = counts[i] > 0 ? std::log2(sums[i] / float(counts[i]) + 0.002f) : kBlackLog;
    return grid;
}

LocalSource localSourceOf(const float *rgba, int width, int height)
{
    LocalSource source;
    if (width < 1 || height < 1)
        return source;
    source.width = width;
    source.height = height;
    source.grid = localGridOf(rgba, width, height);
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    source.luminance.resize(pixels);
    tonebuffers::Buffer<float> logs(pixels);
    rowsInParallel(height, [&](int begin, int end) {
        for (std::size_t i = std::size_t(begin) * std::size_t(width);
             i < std::size_t(end) * std::size_t(width); ++i) {
            // Here the log is taken per pixel and averaged afterwards, unlike in the grid.
            const float y = usableLuminance(rgba + i * 4);
            source.luminance[i] = y;
            logs[i] = std::log2(y + 0.002f);
        }
    });
    source.meanLog.resize(pixels);
    boxMeansInto({logs.data()}, {source.meanLog.data()}, width, height, localRadius(width, height));
    return source;
}

Map mapFromSource(const LocalSource &source, const Settings &settings)
{
    if (source.width <= 0 || source.meanLog.empty() || settings.mode == 0)
        return {};
    // A copy, so that the source stays free of any settings. Adding the shift to a log2 value is
    // the same as multiplying what is under the log by 2 to that power.
    Plane grid = source.grid;
    const float shift = logOffsetOf(settings);
    for (float &v : grid.values)
        v += shift;
    return localMapFromGrid(std::move(grid), settings);
}

// Gives one gain per pixel, row after row. If the source or one of the map's planes is too short
// for its size, gains is resized but not computed.
void localGains(const Map &map, const LocalSource &source, std::vector<float> &gains)
{
    const int w = std::max(source.width, 0), h = std::max(source.height, 0);
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    gains.resize(pixels);
    const std::size_t cells = std::size_t(std::max(map.width, 0)) * std::size_t(std::max(map.height, 0));
    if (pixels == 0 || cells == 0 || source.meanLog.size() < pixels || map.slope.size() < cells ||
        map.intercept.size() < cells || map.gainMin.size() < cells || map.gainMax.size() < cells)
        return;
    const int gw = map.width, gh = map.height;
    const float sx = float(gw) / float(w), sy = float(gh) / float(h);
    // Column positions are the same for each row, so they are worked out once and only read by the
    // parallel rows.
    std::vector<GridAxis> columns(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        columns[std::size_t(x)] = gridAxis(x, sx, gw);
    rowsInParallel(h, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const GridAxis ay = gridAxis(y, sy, gh);
            for (int x = 0; x < w; ++x) {
                const GridAxis &ax = columns[std::size_t(x)];
                const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                // meanLog is stored without the settings' shift, so the map's offset is added
                // here.
                const float l = source.meanLog[i] + map.logOffset;
                const float v =
                    gridGain(gridSample(map.intercept, gw, ax, ay), gridSample(map.slope, gw, ax, ay),
                             gridSample(map.gainMin, gw, ax, ay), gridSample(map.gainMax, gw, ax, ay), l);
                // The gain is worked out in powers of two: 1 doubles, -1 halves.
                gains[i] = std::exp2(v);
            }
        }
    });
}

} // namespace dynrange
