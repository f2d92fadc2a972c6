/*
 * Builds soft masks that pick out a brightness band of a picture on a coarse grid, and holds the
 * grid filters used for it. rangeMap averages luminance per cell, takes logs, smooths them while
 * keeping edges, and grades each cell by its distance from the picture's median. rangeMapParams
 * turns slider values into the band and radius that rangeMap expects; defaultRangeMap supplies
 * fixed ones. Grids are stored row after row, and unusable sizes or short data give an empty
 * result.
 */
#include "engine/tone/RangeMask.h"

#include <algorithm>
#include <cmath>

namespace tone {

namespace {

// std::clamp would hand a NaN back, and it would reach the rounding in rangeMapParams.
double clampSlider(double v)
{
    return v > 100 ? 100 : v >= 0 ? v : 0; // NaN counts as 0
}

} // namespace

bool readable(const FloatImage &image)
{
    if (image.width < 1 || image.height < 1 || image.channels < 3)
        return false;
    // Multiplied in 64 bits, since 30000 x 20000 x 4 floats already exceed a 32-bit int.
    const unsigned long long need = (unsigned long long)image.width * (unsigned long long)image.height *
                                    (unsigned long long)image.channels;
    return image.pixels.size() >= need;
}

RangeBand rangeMapParams(double range, double feather, double smoothness, int gridWidth, int gridHeight)
{
    range = clampSlider(range);
    feather = clampSlider(feather);
    smoothness = clampSlider(smoothness);
    // Band limits are in log2 steps from the median. Range 50 puts the centre at 1.5 and feather
    // 50 makes half 0.8, so the band is 0.7 to 2.3. half is never below 0.1, so lo stays under hi.
    const double centre = range / 100 * 4 - 0.5;
    const double half = (feather / 100 * 2.8 + 0.2) * 0.5;
    RangeBand band;
    band.lo = centre - half;
    band.hi = centre + half;
    // A grid of 400 with smoothness 50 gives 8 + 1 = 9; the 1 keeps the radius positive.
    band.radius = int(std::lround(double(std::max(gridWidth, gridHeight)) * smoothness / 100 / 25)) + 1;
    return band;
}

// Mean over a square window from a table of running sums, so the cost per cell does not grow with
// the radius. One non-finite value would spread to every table entry below and to the right of it,
// so callers must keep such values out.
std::vector<double> gridBoxMean(const std::vector<double> &grid, int width, int height, int radius)
{
    if (width < 1 || height < 1 || grid.size() < std::size_t(width) * std::size_t(height))
        return {};
    const std::size_t w = std::size_t(width), h = std::size_t(height);
    // The extra zero row and column let windows touching the top or left edge use the same
    // formula.
    std::vector<double> table((w + 1) * (h + 1), 0.0);
    for (std::size_t y = 0; y < h; ++y) {
        double row = 0;
        for (std::size_t x = 0; x < w; ++x) {
            row += grid[y * w + x];
            table[(y + 1) * (w + 1) + x + 1] = table[y * (w + 1) + x + 1] + row;
        }
    }
    const long long r = std::clamp(radius, 0, std::max(width, height));
    std::vector<double> out(w * h);
    for (long long y = 0; y < height; ++y) {
        // The window is cut at the borders and divided by the cells really in it: x = 0 with r = 2
        // averages columns 0 to 2.
        const std::size_t y0 = std::size_t(std::max(0LL, y - r)),
                          y1 = std::size_t(std::min<long long>(height, y + r + 1));
        for (long long x = 0; x < width; ++x) {
            const std::size_t x0 = std::size_t(std::max(0LL, x - r)),
                              x1 = std::size_t(std::min<long long>(width, x + r + 1));
            const double sum = table[y1 * (w + 1) + x1] - table[y0 * (w + 1) + x1] -
                               table[y1 * (w + 1) + x0] + table[y0 * (w + 1) + x0];
            out[std::size_t(y) * w + std::size_t(x)] = sum / double((y1 - y0) * (x1 - x0));
        }
    }
    return out;
}

// The minimum over a square window, taken along rows and then down columns. For r = 2 that is 5 +
// 5 reads per cell instead of 25, with the same result.
std::vector<double> gridMinimum(const std::vector<double> &grid, int width, int height, int radius)
{
    if (width < 1 || height < 1 || grid.size() < std::size_t(width) * std::size_t(height))
        return {};
    const long long r = std::clamp(radius, 0, std::max(width, height));
    const std::size_t w = std::size_t(width);
    std::vector<double> across(grid.size()), out(grid.size());
    for (long long y = 0; y < height; ++y)
        for (long long x = 0; x < width; ++x) {
            double m = grid[std::size_t(y) * w + std::size_t(x)];
            for (long long k = std::max(0LL, x - r); k <= std::min<long long>(width - 1, x + r); ++k)
                m = std::min(m, grid[std::size_t(y) * w + std::size_t(k)]);
            across[std::size_t(y) * w + std::size_t(x)] = m;
        }
    for (long long y = 0; y < height; ++y)
        for (long long x = 0; x < width; ++x) {
            double m = across[std::size_t(y) * w + std::size_t(x)];
            for (long long k = std::max(0LL, y - r); k <= std::min<long long>(height - 1, y + r); ++k)
                m = std::min(m, across[std::size_t(k) * w + std::size_t(x)]);
            out[std::size_t(y) * w + std::size_t(x)] = m;
        }
    return out;
}

// lo and hi count log2 steps from the median cell, so doubling the picture's brightness shifts
// logs and median alike and leaves the mask as it was, apart from cells at the 1e-6 floor.
std::vector<float> rangeMap(const FloatImage &picture, int gridWidth, int gridHeight, double lo, double hi,
                            int radius)
{
    if (gridWidth < 1 || gridHeight < 1 || !readable(picture))
        return {};
    const std::size_t cells = std::size_t(gridWidth) * std::size_t(gridHeight);
    std::vector<double> sums(cells, 0.0);
    std::vector<long long> counts(cells, 0);
    const std::size_t stride = std::size_t(picture.channels);
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t row = std::size_t(cellOf(y, gridHeight, picture.height)) * std::size_t(gridWidth);
        const float *p = picture.pixels.data() + std::size_t(y) * std::size_t(picture.width) * stride;
        for (int x = 0; x < picture.width; ++x, p += stride) {
            const std::size_t c = row + std::size_t(cellOf(x, gridWidth, picture.width));
            const float y2020 = 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2];
            // A non-finite pixel adds 0 but is still counted, which keeps the sums fit for
            // gridBoxMean.
            sums[c] += std::isfinite(y2020) ? std::max(0.0, double(y2020)) : 0.0;
            ++counts[c];
        }
    }
    std::vector<double> logs(cells), squares(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        logs[i] = std::log2(counts[i] > 0 ? std::max(1e-6, sums[i] / double(counts[i])) : 1e-6);
        squares[i] = logs[i] * logs[i];
    }
    std::vector<double> sorted = logs;
    // Works on a copy, because nth_element reorders and logs must keep its grid order. An even
    // count takes the upper middle value.
    std::nth_element(sorted.begin(), sorted.begin() + long(cells / 2), sorted.end());
    const double median = sorted[cells / 2];

    const int r = std::max(1, radius);
    const std::vector<double> mean = gridBoxMean(logs, gridWidth, gridHeight, r);
    const std::vector<double> meanSquare = gridBoxMean(squares, gridWidth, gridHeight, r);
    std::vector<double> a(cells), b(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const double variance = std::max(0.0, meanSquare[i] - mean[i] * mean[i]);
        // The log grid guides its own smoothing. Flat areas have a near 0 and take the mean; a
        // variance of 0.3 gives 0.5, and strong edges approach 1 and are kept.
        a[i] = variance / (variance + 0.3);
        b[i] = mean[i] - a[i] * mean[i];
    }
    const std::vector<double> ma = gridBoxMean(a, gridWidth, gridHeight, r);
    const std::vector<double> mb = gridBoxMean(b, gridWidth, gridHeight, r);
    const double x0 = median + lo, span = (median + hi) - x0;
    std::vector<float> mask(cells);
    for (std::size_t i = 0; i < cells; ++i) {
        const double q = ma[i] * logs[i] + mb[i];
        // A smooth rise from 0 at lo to 1 at hi: a quarter of the way gives 0.156. An empty or
        // reversed band becomes a hard step, which avoids dividing by a span of 0.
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
    int radius = std::max(gridWidth, gridHeight) / 40;
    if (radius < 3)
        radius = 2;
    // The mask starts 0.75 steps above the median, is half at 2.125 and full at 3.5.
    return rangeMap(picture, gridWidth, gridHeight, 0.75, 3.5, radius);
}

} // namespace tone
