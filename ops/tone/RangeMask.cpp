/*
 * Builds a 0..1 mask over a coarse grid that marks the cells brighter than the picture's median.
 * The picture is averaged into cells, turned into log2 values and smoothed by a self-guided
 * filter, and a ramp placed relative to the median then turns the result into the mask. Slider
 * values become ramp ends and a filter radius in a separate step, whose results the caller passes
 * on. Input of an unusable size gives an empty vector.
 */
#include "ops/tone/RangeMask.h"

#include "ops/tone/Buffer.h"
#include "ops/tone/GridWindows.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tone {

namespace {

double clampSlider(double v)
{
    return v > 100 ? 100 : v >= 0 ? v : 0; // NaN counts as 0
}

using Grid = tonebuffers::Buffer<double>;

// Mean of max(0, luminance) of the pixels of each cell, non-finite values
// counting as 0; a cell that no pixel reaches gets 0.
Grid cellMeans(const FloatImage &picture, int gridWidth, int gridHeight)
{
    const std::size_t gw = std::size_t(gridWidth), cells = gw * std::size_t(gridHeight);
    Grid sums(cells, 0.0);
    // Entry i is the first pixel of cell i and entry i + 1 the end of it, so both lists are read
    // one place past the last cell.
    const std::vector<int> columns = cellStarts(picture.width, gridWidth),
                           rows = cellStarts(picture.height, gridHeight);
    const std::size_t stride = std::size_t(picture.channels);
    std::vector<float> luminance(std::size_t(picture.width));
    for (int cy = 0; cy < gridHeight; ++cy)
        for (int y = rows[std::size_t(cy)]; y < rows[std::size_t(cy) + 1]; ++y) {
            const float *p = picture.pixels.data() + std::size_t(y) * std::size_t(picture.width) * stride;
            float *l = luminance.data();
            const int width = picture.width;
#pragma omp simd
            for (int x = 0; x < width; ++x) {
                const float *q = p + std::size_t(x) * stride;
                const float v = maths::luminance<float>(q[0], q[1], q[2]);
                // Written so that NaN fails the first comparison and infinity the second; one such
                // pixel would otherwise spoil the sum of its whole cell.
                l[x] = v > 0 && v <= std::numeric_limits<float>::max() ? v : 0.0f;
            }
            // Each cell's pixels in picture order, as one running sum.
            double *row = sums.data() + std::size_t(cy) * gw;
            for (std::size_t cx = 0; cx < gw; ++cx) {
                double s = row[cx];
                for (int x = columns[cx]; x < columns[cx + 1]; ++x)
                    s += double(l[x]);
                row[cx] = s;
            }
        }
    for (std::size_t cy = 0; cy < std::size_t(gridHeight); ++cy) {
        const long long down = rows[cy + 1] - rows[cy];
        for (std::size_t cx = 0; cx < gw; ++cx) {
            const long long count = down * (columns[cx + 1] - columns[cx]);
            double &v = sums[cy * gw + cx];
            v = count > 0 ? v / double(count) : 0.0;
        }
    }
    return sums;
}

} // namespace

// Three channels are the least that the luminance sum reads. The product is taken in 64 bits,
// since width times height times channels can pass the range of int.
bool readable(const FloatImage &image)
{
    if (image.width < 1 || image.height < 1 || image.channels < 3)
        return false;
    const unsigned long long need = (unsigned long long)image.width * (unsigned long long)image.height *
                                    (unsigned long long)image.channels;
    return image.pixels.size() >= need;
}

RangeBand rangeMapParams(double range, double feather, double smoothness, int gridWidth, int gridHeight)
{
    range = clampSlider(range);
    feather = clampSlider(feather);
    smoothness = clampSlider(smoothness);
    const double centre = range / 100 * 4 - 0.5;
    const double half = (feather / 100 * 2.8 + 0.2) * 0.5;
    RangeBand band;
    band.lo = centre - half;
    band.hi = centre + half;
    band.radius = int(std::lround(double(std::max(gridWidth, gridHeight)) * smoothness / 100 / 25)) + 1;
    return band;
}

// A grid shorter than width times height gives an empty result; values beyond that count are
// ignored.
std::vector<double> gridBoxMean(const std::vector<double> &grid, int width, int height, int radius)
{
    if (width < 1 || height < 1 || grid.size() < std::size_t(width) * std::size_t(height))
        return {};
    Grid table(tableSize(width, height));
    std::vector<double> out(std::size_t(width) * std::size_t(height));
    boxMeanInto(grid.data(), width, height, radius, table.data(), out.data());
    return out;
}

std::vector<double> gridMinimum(const std::vector<double> &grid, int width, int height, int radius)
{
    if (width < 1 || height < 1 || grid.size() < std::size_t(width) * std::size_t(height))
        return {};
    std::vector<double> across(std::size_t(width) * std::size_t(height)), out(across.size());
    minimumInto(grid.data(), width, height, radius, across.data(), out.data());
    return out;
}

std::vector<float> rangeMap(const FloatImage &picture, int gridWidth, int gridHeight, double lo, double hi,
                            int radius)
{
    if (gridWidth < 1 || gridHeight < 1 || !readable(picture))
        return {};
    const std::size_t cells = std::size_t(gridWidth) * std::size_t(gridHeight);
    Grid logs = cellMeans(picture, gridWidth, gridHeight);
    Grid work(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        // The floor keeps log2 finite for black or empty cells, which end up near -19.9.
        logs[i] = std::log2(std::max(1e-6, logs[i]));
        work[i] = logs[i];
    }
    // The median is found in a copy because nth_element reorders values, while logs must keep its
    // cell positions for the filter. With an even count this takes the upper of the two middle
    // values.
    std::nth_element(work.begin(), work.begin() + long(cells / 2), work.end());
    const double median = work[cells / 2];

    // Self-guided filter of the logs; the planes are reused as they fall free.
    const int r = std::max(1, radius);
    Grid table(tableSize(gridWidth, gridHeight)), a(cells), b(cells);
    for (std::size_t i = 0; i < cells; ++i)
        work[i] = logs[i] * logs[i];
    boxMeanInto(logs.data(), gridWidth, gridHeight, r, table.data(), a.data());
    boxMeanInto(work.data(), gridWidth, gridHeight, r, table.data(), b.data());
    for (std::size_t i = 0; i < cells; ++i) {
        const double mean = a[i], variance = std::max(0.0, b[i] - mean * mean);
        a[i] = variance / (variance + 0.3);
        b[i] = mean - a[i] * mean;
    }
    // Input and output are the same plane here and in the next call, so boxMeanInto must be able
    // to work in place.
    boxMeanInto(a.data(), gridWidth, gridHeight, r, table.data(), a.data());
    boxMeanInto(b.data(), gridWidth, gridHeight, r, table.data(), b.data());
    const double x0 = median + lo, span = (median + hi) - x0;
    std::vector<float> mask(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const double q = a[i] * logs[i] + b[i];
        // With lo 0.75 and hi 3.5, a cell 2.125 stops above the median has t = 0.5 and a mask of
        // 0.5; at t = 0.25 the smooth curve gives about 0.16. When hi is not above lo the mask
        // becomes a hard step, which also avoids dividing by a zero span.
        if (hi > lo) {
            const double t = std::clamp((q - x0) / span, 0.0, 1.0);
            mask[i] = float(t * t * (3 - 2 * t));
        } else {
            mask[i] = q >= x0 ? 1.0f : 0.0f;
        }
    }
    return mask;
}

std::vector<float> defaultRangeMap(const FloatImage &picture, int gridWidth, int gridHeight)
{
    // A longest side of 120 cells gives radius 3; anything below that gets 2.
    int radius = std::max(gridWidth, gridHeight) / 40;
    if (radius < 3)
        radius = 2;
    return rangeMap(picture, gridWidth, gridHeight, 0.75, 3.5, radius);
}

} // namespace tone
