/*
 * Applies a measured dynamic-range map to a window of RGBA pixels, in place. Control enters at
 * apply, which checks the map and works out how many grid cells one picture pixel spans, then
 * takes the local or the global path. Both paths first take a box mean of the log2 luminance and
 * sample the map's coarse grids at each pixel. They turn the result into a log2 gain that
 * multiplies red, green and blue alike. The mean must be complete before a pixel is scaled,
 * because it is read from the same buffer that the gains overwrite.
 */
#include "ops/tone/BoxMean.h"
#include "ops/tone/Buffer.h"
#include "ops/tone/DynRange.h"
#include "ops/tone/GridSample.h"
#include "ops/tone/Luminance.h"
#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace dynrange {

namespace {

struct Window {
    int width, height, x0, y0, fullWidth, fullHeight;
};

// The added 0.002 keeps the logarithm finite on black: a luminance of 0 gives log2(0.002), about
// -8.97, before the offset.
tonebuffers::Buffer<float> boxMeanedLogs(const float *rgba, const Window &win, float offset, int radius)
{
    const std::size_t pixels = std::size_t(win.width) * std::size_t(win.height);
    tonebuffers::Buffer<float> logs(pixels), mean(pixels);
    workers::forThreadPieces(win.height, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        for (std::size_t i = std::size_t(begin) * std::size_t(win.width);
             i < std::size_t(end) * std::size_t(win.width); ++i)
            logs[i] = std::log2(usableLuminance(rgba + i * 4) + 0.002f) + offset;
    });
    boxMeansInto({logs.data()}, {mean.data()}, win.width, win.height, radius);
    return mean;
}

// A column's grid position is the same in every row, so it is worked out once here and shared by
// the threads read-only.
std::vector<GridAxis> columnAxes(const Window &win, float sx, int cells)
{
    std::vector<GridAxis> axes(static_cast<std::size_t>(win.width));
    for (int x = 0; x < win.width; ++x)
        axes[std::size_t(x)] = gridAxis((long long)win.x0 + x, sx, cells);
    return axes;
}

void localApply(const Map &map, float *rgba, const Window &win, float sx, float sy)
{
    // The radius follows the whole picture and not the window, so tiles of one picture are
    // smoothed alike. A long side of 5000 gives 2 pixels, and small pictures still get 1.
    const int radius =
        int(std::max(1L, std::lround(0.0004 * double(std::max(win.fullWidth, win.fullHeight)))));
    const tonebuffers::Buffer<float> mean = boxMeanedLogs(rgba, win, map.logOffset, radius);
    const std::vector<GridAxis> columns = columnAxes(win, sx, map.width);
    workers::forThreadPieces(win.height, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const GridAxis ay = gridAxis((long long)win.y0 + y, sy, map.height);
            for (int x = 0; x < win.width; ++x) {
                const GridAxis &ax = columns[std::size_t(x)];
                const std::size_t i = std::size_t(y) * std::size_t(win.width) + std::size_t(x);
                const float v = gridGain(gridSample(map.intercept, map.width, ax, ay),
                                         gridSample(map.slope, map.width, ax, ay),
                                         gridSample(map.gainMin, map.width, ax, ay),
                                         gridSample(map.gainMax, map.width, ax, ay), mean[i]);
                // The sampled gain is in stops, so 1 doubles the pixel. One factor for three
                // channels keeps their ratios, and the fourth is left alone.
                const float g = std::exp2(v);
                float *p = rgba + i * 4;
                p[0] *= g;
                p[1] *= g;
                p[2] *= g;
            }
        }
    });
}

// Cubic ease with flat ends: 0, 0.5 and 1 map to themselves. It expects t within 0 to 1, hence the
// clamp01 at the callers.
float smooth(float t)
{
    return (3 - 2 * t) * t * t;
}

using maths::clamp01;

float clampf(double v, double lo, double hi)
{
    return float(v > hi ? hi : v >= lo ? v : lo); // NaN takes the lower end
}

// Log2 gain as a function of log2 luminance, from low - 6 in steps of 0.02.
std::vector<float> toneTable(const Settings &s, const Map &map)
{
    const float x0 = map.low - 6;
    // Covers six stops beyond low and high. With low -8 and high 2 the span is 22 / 0.02 = 1100
    // steps, so n is 1102.
    const float span = std::ceil(((map.high + 6) - (map.low - 6)) / 0.02f);
    // Written as a negated test so that a NaN from the map also ends in an empty table, which
    // globalApply takes as nothing to do.
    if (!(span >= 0 && span < 1e6f))
        return {};
    const int n = int(span) + 2;
    const float a = clampf(s.amount / 100, 0, 1);
    // Compression grows with the range: 10 stops give (10 - 5) * 0.07 + 0.3 = 0.65, held within
    // 0.3 to 0.7 before the amount scales it.
    const float k = std::clamp(((map.high - map.low) - 5) * 0.07f + 0.3f, 0.3f, 0.7f) * a;
    const float hl = clampf(s.highlights / 100, -1, 1);
    const float highlightWeight = hl < 0 ? hl * 2.5f : hl * 1.6f;
    const float sh = clampf(s.shadows / 100, -1, 1) * 1.6f;
    std::vector<float> table(static_cast<std::size_t>(n));
    float previous = 0;
    for (int i = 0; i < n; ++i) {
        const float x = float(i) * 0.02f + x0;
        // Pulls tones towards the median, lifting below and lowering above. Both branches are 0 at
        // the median, so they join without a jump.
        const float c = x <= map.median ? (map.median - x) * k * smooth(clamp01((x - (map.low - 0.5f)) / 2))
                                        : -(x - map.median) * k * smooth(clamp01(x - map.median));
        const float tb = clamp01((x - (map.low - 0.5f)) / 1.5f);
        const float tm = clamp01((x - (map.median - 3)) / 3.5f);
        const float th = clamp01((x - (map.median - 0.5f)) / 4);
        const float d = smooth(th) * highlightWeight + c + (1 - smooth(tm)) * smooth(tb) * sh;
        // The tanh leaves small changes nearly as they are and keeps the total within 3.5 stops
        // either way.
        float y = 3.5f * std::tanh(d / 3.5f) + x;
        // Output must rise by at least a sixth of each input step, so strong settings cannot swap
        // the order of two tones.
        if (i >= 1)
            y = std::max(y, previous + 0.02f / 6);
        previous = y;
        table[std::size_t(i)] = y - x;
    }
    return table;
}

void globalApply(const Settings &s, const Map &map, float *rgba, const Window &win, float sx, float sy)
{
    const std::vector<float> table = toneTable(s, map);
    if (table.size() < 2)
        return;
    const int n = int(table.size());
    const float x0 = map.low - 6;
    const int radius =
        int(std::max(1L, std::lround(0.0015 * double(std::max(win.fullWidth, win.fullHeight)))));
    const tonebuffers::Buffer<float> mean = boxMeanedLogs(rgba, win, 0.0f, radius);
    const std::vector<GridAxis> columns = columnAxes(win, sx, map.width);
    // Interleaved rows, one team of at most 16 threads.
    const int threads = workers::poolSizeUpTo(16);
    workers::forPieces(threads, threads, threads, [&](int first, int last) {
        for (int t = first; t < last; ++t)
            for (int y = t; y < win.height; y += threads) {
                const GridAxis ay = gridAxis((long long)win.y0 + y, sy, map.height);
                for (int x = 0; x < win.width; ++x) {
                    const GridAxis &ax = columns[std::size_t(x)];
                    const std::size_t i = std::size_t(y) * std::size_t(win.width) + std::size_t(x);
                    const float v = gridSample(map.intercept, map.width, ax, ay) +
                                    gridSample(map.slope, map.width, ax, ay) * mean[i];
                    // Position in table steps, held to the table. A NaN ends at 0 because std::max
                    // returns its first argument when the comparison fails.
                    float u = (v - x0) / 0.02f;
                    u = u > float(n - 1) ? float(n - 1) : std::max(0.0f, u);
                    // Stopping at n - 2 keeps j + 1 inside the table; at the very end f becomes 1
                    // and the last entry is used.
                    const int j = std::min(n - 2, int(u));
                    const float f = u - float(j);
                    const float g =
                        std::exp2((1 - f) * table[std::size_t(j)] + f * table[std::size_t(j) + 1]);
                    float *p = rgba + i * 4;
                    p[0] *= g;
                    p[1] *= g;
                    p[2] *= g;
                }
            }
    });
}

} // namespace

void apply(const Settings &settings, const Map &map, float *rgba, int width, int height, int x0, int y0,
           int fullWidth, int fullHeight)
{
    if (!hasWork(settings) || width < 1 || height < 1 || map.width < 1 || map.height < 1 || !rgba)
        return;
    const std::size_t cells = std::size_t(map.width) * std::size_t(map.height);
    if (map.slope.size() < cells || map.intercept.size() < cells)
        return;
    // Only the local path reads the gain limits, so a global map may come without them.
    if (map.local && (map.gainMin.size() < cells || map.gainMax.size() < cells))
        return;
    Window win{width, height, x0, y0, fullWidth, fullHeight};
    if (fullWidth < 1 || fullHeight < 1) {
        win.fullWidth = width;
        win.fullHeight = height;
    }
    // Grid cells per picture pixel: 64 cells over 4000 pixels give 0.016.
    const float sx = float(map.width) / float(win.fullWidth), sy = float(map.height) / float(win.fullHeight);
    if (map.local)
        localApply(map, rgba, win, sx, sy);
    else
        globalApply(settings, map, rgba, win, sx, sy);
}

} // namespace dynrange
