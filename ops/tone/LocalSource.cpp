/*
 * Prepares a picture once for the local mode, then applies a map to it for any settings.
 * localSourceOf stores the luminance, a box mean of its log2 and the averaged grid, none of which
 * depend on the settings. mapFromSource shifts a copy of that grid by the exposure and builds the
 * map. localGains and applyFromSource then read the map at each pixel's place in the grid, the
 * first writing gains for the whole picture and the second multiplying them into a tile. Both add
 * map.logOffset to the unshifted meanLog, so pixels and grid meet on the same scale.
 */
#include "ops/tone/LocalSource.h"

#include "ops/tone/BoxMean.h"
#include "ops/tone/Buffer.h"
#include "ops/tone/GridSample.h"
#include "ops/tone/GridWindows.h"
#include "ops/tone/LocalMap.h"
#include "ops/tone/Luminance.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace dynrange {

namespace {

// The grid of a picture whose usable luminance row y is rowLuminance(y,
// scratch), scratch being room for one row.
template <typename RowLuminance> FloatPlane gridOf(int width, int height, const RowLuminance &rowLuminance)
{
    FloatPlane grid;
    // Small pictures are never enlarged. 6000 x 4000 becomes 800 x 533, and a side that would
    // round to 0 is kept at 1.
    const double scale = std::min(800.0 / double(std::max(width, height)), 1.0);
    grid.width = int(std::max(1L, std::lround(double(width) * scale)));
    grid.height = int(std::max(1L, std::lround(double(height) * scale)));
    const std::size_t gw = std::size_t(grid.width), cells = gw * std::size_t(grid.height);
    std::vector<float> sums(cells, 0.0f);
    // Cells by the grid size itself, so that every cell receives pixels;
    // each job takes whole grid rows, so no two jobs write to one cell.
    const std::vector<int> columns = tone::cellStarts(width, grid.width),
                           rows = tone::cellStarts(height, grid.height);
    workers::forThreadPieces(grid.height, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        // Each piece has its own scratch row, so threads do not overwrite each other's luminance.
        // A callback may ignore it and return a pointer to stored values instead.
        std::vector<float> scratch(static_cast<std::size_t>(width));
        for (int gy = begin; gy < end; ++gy) {
            float *sumRow = sums.data() + std::size_t(gy) * gw;
            for (int y = rows[std::size_t(gy)]; y < rows[std::size_t(gy) + 1]; ++y) {
                const float *l = rowLuminance(y, scratch.data());
                // One running sum per cell, in picture order.
                for (std::size_t gx = 0; gx < gw; ++gx) {
                    // Float sums depend on the order of adding. One job owns a cell and adds its
                    // pixels in picture order, so the result does not change with the number of
                    // threads.
                    float sum = sumRow[gx];
                    for (int x = columns[gx]; x < columns[gx + 1]; ++x)
                        sum += l[x];
                    sumRow[gx] = sum;
                }
            }
        }
    });
    grid.values.resize(cells);
    for (std::size_t gy = 0; gy < std::size_t(grid.height); ++gy)
        for (std::size_t gx = 0; gx < gw; ++gx) {
            const long long count =
                (long long)(rows[gy + 1] - rows[gy]) * (long long)(columns[gx + 1] - columns[gx]);
            const std::size_t i = gy * gw + gx;
            // The log is taken of the mean, not averaged from logs. The added 0.002 keeps an
            // all-black cell finite, at about -8.97.
            grid.values[i] = count > 0 ? std::log2(sums[i] / float(count) + 0.002f) : float(kBlackLog);
        }
    return grid;
}

} // namespace

int localRadius(int width, int height)
{
    // A long side of 6000 gives 2.4, so a radius of 2; a side of 1000 gives 0.4, which rounds to 0
    // and is raised to 1.
    return std::max(1L, std::lround(0.0004 * double(std::max(width, height))));
}

FloatPlane localGridOf(const float *rgba, int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    const std::size_t w = std::size_t(width);
    // Used when only the grid is wanted: rows are converted into scratch and not kept, so no
    // full-size luminance plane is needed.
    return gridOf(width, height, [&](int y, float *scratch) {
        usableLuminanceRow(rgba + std::size_t(y) * w * 4, scratch, width);
        return static_cast<const float *>(scratch);
    });
}

LocalSource localSourceOf(const float *rgba, int width, int height)
{
    LocalSource source;
    if (width < 1 || height < 1)
        return source;
    source.width = width;
    source.height = height;
    const std::size_t w = std::size_t(width), pixels = w * std::size_t(height);
    // Both are written in full below.
    source.luminance = unset::Buffer<float>(pixels);
    source.meanLog = unset::Buffer<float>(pixels);
    // Needed only until the box mean below has been taken; the source keeps the smoothed logs, not
    // these.
    tonebuffers::Buffer<float> logs(pixels);
    workers::forThreadPieces(height, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        for (std::size_t y = std::size_t(begin); y < std::size_t(end); ++y) {
            float *l = source.luminance.data() + y * w;
            // Must run before the log2 loop, which reads l. Negative and non-finite values are
            // already 0 by then, so the logs are finite.
            usableLuminanceRow(rgba + y * w * 4, l, width);
            float *t = logs.data() + y * w;
            for (std::size_t x = 0; x < w; ++x)
                t[x] = std::log2(l[x] + 0.002f);
        }
    });
    // The grid from the luminance just stored: the same values, a quarter of
    // the memory to read.
    source.grid =
        gridOf(width, height, [&](int y, float *) { return source.luminance.data() + std::size_t(y) * w; });
    // Averages the logs themselves, unlike the grid cells. This small smoothing means that the
    // gain follows the surroundings of a pixel rather than its noise.
    boxMeansInto({logs.data()}, {source.meanLog.data()}, width, height, localRadius(width, height));
    return source;
}

Map mapFromSource(const LocalSource &source, const Settings &settings)
{
    if (source.width <= 0 || source.meanLog.empty() || settings.mode == 0)
        return {};
    // A copy, so that the source stays unshifted and can serve the next settings.
    FloatPlane grid = source.grid;
    // Adding to a log2 value multiplies the luminance: one unit of exposure doubles it.
    // localMapFromGrid calls the same function to fill map.logOffset, and the two shifts must stay
    // equal.
    const float shift = logOffsetOf(settings);
    for (float &v : grid.values)
        v += shift;
    return localMapFromGrid(std::move(grid), settings);
}

void localGains(const Map &map, const LocalSource &source, std::vector<float> &gains)
{
    const int w = std::max(source.width, 0), h = std::max(source.height, 0);
    const std::size_t pixels = std::size_t(w) * std::size_t(h);
    gains.resize(pixels);
    const std::size_t cells = std::size_t(std::max(map.width, 0)) * std::size_t(std::max(map.height, 0));
    // Each plane is checked against its expected size first, because the sampling in the loop
    // indexes them without further tests.
    if (pixels == 0 || cells == 0 || source.meanLog.size() < pixels || map.slope.size() < cells ||
        map.intercept.size() < cells || map.gainMin.size() < cells || map.gainMax.size() < cells)
        return;
    const int gw = map.width, gh = map.height;
    const float sx = float(gw) / float(w), sy = float(gh) / float(h);
    // The horizontal position in the grid is the same for every row, so it is worked out once per
    // column and shared read-only by the threads.
    std::vector<GridAxis> columns(static_cast<std::size_t>(w));
    for (int x = 0; x < w; ++x)
        columns[std::size_t(x)] = gridAxis(x, sx, gw);
    workers::forThreadPieces(h, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const GridAxis ay = gridAxis(y, sy, gh);
            for (int x = 0; x < w; ++x) {
                const GridAxis &ax = columns[std::size_t(x)];
                const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                const float l = source.meanLog[i] + map.logOffset;
                const float v =
                    gridGain(gridSample(map.intercept, gw, ax, ay), gridSample(map.slope, gw, ax, ay),
                             gridSample(map.gainMin, gw, ax, ay), gridSample(map.gainMax, gw, ax, ay), l);
                // The sampled gain is in log2 units: 1 doubles the pixel, 0 leaves it and -1
                // halves it.
                gains[i] = std::exp2(v);
            }
        }
    });
}

void applyFromSource(const Map &map, const LocalSource &source, float *rgba, int width, int height, int x0,
                     int y0)
{
    const int w = std::max(source.width, 0), h = std::max(source.height, 0);
    const std::size_t cells = std::size_t(std::max(map.width, 0)) * std::size_t(std::max(map.height, 0));
    // The tile must lie wholly inside the source picture. When any of these tests fails, the
    // pixels are left untouched.
    if (!rgba || width < 1 || height < 1 || x0 < 0 || y0 < 0 || x0 + width > w || y0 + height > h ||
        cells == 0 || source.meanLog.size() < std::size_t(w) * std::size_t(h) || map.slope.size() < cells ||
        map.intercept.size() < cells || map.gainMin.size() < cells || map.gainMax.size() < cells)
        return;
    const int gw = map.width, gh = map.height;
    // Scaled by the whole picture, not the tile, so neighbouring tiles sample the grid at matching
    // places and meet without a seam.
    const float sx = float(gw) / float(w), sy = float(gh) / float(h);
    std::vector<GridAxis> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[std::size_t(x)] = gridAxis((long long)x0 + x, sx, gw);
    workers::forThreadPieces(height, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const GridAxis ay = gridAxis((long long)y0 + y, sy, gh);
            // meanLog covers the whole picture and is stepped by its width w, while rgba holds
            // just the tile and is stepped by width.
            const float *meanLog =
                source.meanLog.data() + std::size_t(y0 + y) * std::size_t(w) + std::size_t(x0);
            float *row = rgba + std::size_t(y) * std::size_t(width) * 4;
            for (int x = 0; x < width; ++x) {
                const GridAxis &ax = columns[std::size_t(x)];
                const float v =
                    gridGain(gridSample(map.intercept, gw, ax, ay), gridSample(map.slope, gw, ax, ay),
                             gridSample(map.gainMin, gw, ax, ay), gridSample(map.gainMax, gw, ax, ay),
                             meanLog[x] + map.logOffset);
                const float g = std::exp2(v);
                float *p = row + std::size_t(x) * 4;
                // One factor for all three channels keeps their ratios, and so the hue; the fourth
                // value is not changed.
                p[0] *= g;
                p[1] *= g;
                p[2] *= g;
            }
        }
    });
}

} // namespace dynrange
