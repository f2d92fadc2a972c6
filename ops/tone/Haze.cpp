/*
 * Estimates haze on a coarse grid and then removes or adds it in runs of full-size pixels.
 * estimateHaze averages the picture into cells, normalises them by a high percentile, takes the
 * airlight from the cells with the largest local minimum, and derives a transmission map smoothed
 * by a guided filter that follows luminance. removeHaze samples that map bilinearly and only reads
 * the estimate, so one estimate can serve many runs. The planes inside estimateHaze change roles
 * as they fall free, so the order of its steps matters.
 */
#include "ops/tone/Haze.h"

#include "ops/tone/Buffer.h"
#include "ops/tone/GridWindows.h"
#include "ops/tone/RangeMask.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

namespace tone {

namespace {

using Grid = tonebuffers::Buffer<double>;

// Mean of max(0, channel) of the pixels of each cell, R, G and B
// interleaved, non-finite values counting as 0.
Grid cellColours(const FloatImage &picture, int gridWidth, int gridHeight)
{
    const std::size_t gw = std::size_t(gridWidth), cells = gw * std::size_t(gridHeight);
    Grid sums(cells * 3, 0.0);
    const std::vector<int> columns = cellStarts(picture.width, gridWidth),
                           rows = cellStarts(picture.height, gridHeight);
    const std::size_t stride = std::size_t(picture.channels), width = std::size_t(picture.width);
    // One cleaned row is kept apart from the sums, so that the filtering loop can vectorise while
    // the additions keep their order.
    std::vector<float> usable(width * stride);
    for (int cy = 0; cy < gridHeight; ++cy)
        for (int y = rows[std::size_t(cy)]; y < rows[std::size_t(cy) + 1]; ++y) {
            const float *p = picture.pixels.data() + std::size_t(y) * width * stride;
            float *u = usable.data();
            const std::size_t floats = width * stride;
#pragma omp simd
            for (std::size_t i = 0; i < floats; ++i)
                u[i] = p[i] > 0 && p[i] <= std::numeric_limits<float>::max() ? p[i] : 0.0f;
            // Each cell's pixels in picture order, as running sums.
            double *row = sums.data() + std::size_t(cy) * gw * 3;
            for (std::size_t cx = 0; cx < gw; ++cx) {
                double r = row[cx * 3], g = row[cx * 3 + 1], b = row[cx * 3 + 2];
                for (std::size_t x = std::size_t(columns[cx]); x < std::size_t(columns[cx + 1]); ++x) {
                    r += double(u[x * stride]);
                    g += double(u[x * stride + 1]);
                    b += double(u[x * stride + 2]);
                }
                row[cx * 3] = r;
                row[cx * 3 + 1] = g;
                row[cx * 3 + 2] = b;
            }
        }
    for (std::size_t cy = 0; cy < std::size_t(gridHeight); ++cy) {
        const long long down = rows[cy + 1] - rows[cy];
        for (std::size_t cx = 0; cx < gw; ++cx) {
            // A grid finer than the picture has cells without pixels; a count of 1 leaves them 0
            // instead of dividing 0 by 0.
            const double count = double(std::max(1LL, down * (columns[cx + 1] - columns[cx])));
            for (std::size_t k = 0; k < 3; ++k)
                sums[(cy * gw + cx) * 3 + k] /= count;
        }
    }
    return sums;
}

// Indices of the k cells with the largest value (ties in any order).
template <typename Index> std::vector<Index> largest(const Grid &values, std::size_t k)
{
    // k must lie between 1 and the number of values, since k - 1 is used as a position.
    std::vector<Index> order(values.size());
    std::iota(order.begin(), order.end(), Index(0));
    std::nth_element(order.begin(), order.begin() + long(k - 1), order.end(),
                     [&](Index a, Index b) { return values[a] > values[b]; });
    order.resize(k);
    return order;
}

} // namespace

HazeEstimate estimateHaze(const FloatImage &picture, int gridWidth, int gridHeight)
{
    if (gridWidth < 1 || gridHeight < 1 || !readable(picture))
        return {};
    const std::size_t n = std::size_t(gridWidth) * std::size_t(gridHeight);
    // Planes are reused as they fall free, since fresh memory costs more than
    // most of the passes over it: `work`, `across` and `dark` change roles
    // below, and the colours' memory holds three planes of the guided filter.
    Grid colour = cellColours(picture, gridWidth, gridHeight);
    Grid work(n);
    for (std::size_t i = 0; i < n; ++i)
        work[i] = std::max({colour[i * 3], colour[i * 3 + 1], colour[i * 3 + 2]});
    // For n = 1000 this is index 995, which leaves at most four cells with a larger value. For
    // small grids it is the last index, the maximum.
    const std::size_t k995 = std::min(n - 1, std::size_t(std::floor(double(n) * 0.995)));
    std::nth_element(work.begin(), work.begin() + long(k995), work.end());
    const double p = work[k995];
    // The floor keeps the scale finite for a black picture.
    const double scale = 1 / std::max(1e-6, p);
    for (double &v : colour)
        v = std::min(v * scale, 1.5);

    const int r1 = std::max(1, std::max(gridWidth, gridHeight) / 80);
    Grid dark(n), across(n);
    // The percentile has been read, so work can be refilled, now with the smallest channel of each
    // cell. Its window minimum stays high only where the whole neighbourhood lacks a dark channel.
    for (std::size_t i = 0; i < n; ++i)
        work[i] = std::min({colour[i * 3], colour[i * 3 + 1], colour[i * 3 + 2]});
    minimumInto(work.data(), gridWidth, gridHeight, r1, across.data(), dark.data());

    // Airlight: mean colour of the cells with the largest dark value.
    const std::size_t k = std::max<std::size_t>(1, n / 1000);
    std::array<double, 3> air{0, 0, 0};
    auto addColours = [&](const auto &cells) {
        for (const auto i : cells)
            for (std::size_t c = 0; c < 3; ++c)
                air[c] += colour[std::size_t(i) * 3 + c];
    };
    if (n <= std::numeric_limits<std::uint32_t>::max())
        addColours(largest<std::uint32_t>(dark, k));
    else
        addColours(largest<std::size_t>(dark, k));
    // The floor bounds the divisions by air below when the picture is dark or one channel is
    // missing.
    for (double &v : air)
        v = std::max(v / double(k), 0.05);

    // dark may be overwritten only now that the airlight cells have been picked from it.
    Grid &raw = work, &guide = dark;
    for (std::size_t i = 0; i < n; ++i) {
        const double *c = colour.data() + i * 3;
        raw[i] = std::min({c[0] / air[0], c[1] / air[1], c[2] / air[2]});
        guide[i] = maths::luminance<double>(c[0], c[1], c[2]);
    }
    minimumInto(raw.data(), gridWidth, gridHeight, r1, across.data(), raw.data());
    // A neighbourhood as bright as the airlight gets 0.05 and one with a zero channel gets 1.
    // Brighter ones can fall below 0, which the clamp at the end takes care of.
    for (double &v : raw)
        v = 1 - 0.95 * v;

    // A long side of 320 cells gives radius 8; below 120 it is 2.
    int r2 = std::max(gridWidth, gridHeight) / 40;
    if (r2 < 3)
        r2 = 2;
    Grid table(tableSize(gridWidth, gridHeight));
    // raw and guide now hold all that is needed from the colours, so their memory takes three
    // planes, and across is free after the last minimum.
    double *mG = colour.data(), *mt = mG + n, *mGG = mt + n, *mGt = across.data();
    boxMeanInto(guide.data(), gridWidth, gridHeight, r2, table.data(), mG);
    boxMeanInto(raw.data(), gridWidth, gridHeight, r2, table.data(), mt);
    for (std::size_t i = 0; i < n; ++i)
        mGG[i] = guide[i] * guide[i];
    boxMeanInto(mGG, gridWidth, gridHeight, r2, table.data(), mGG);
    for (std::size_t i = 0; i < n; ++i)
        mGt[i] = guide[i] * raw[i];
    boxMeanInto(mGt, gridWidth, gridHeight, r2, table.data(), mGt);
    double *a = mGG, *b = mGt;
    for (std::size_t i = 0; i < n; ++i) {
        // Covariance over variance, where 0.001 decides what counts as an edge. Equal variance and
        // covariance of 0.009 give a slope of 0.9, but 0.0001 gives only 0.09, close to the plain
        // mean. The max removes a variance that rounding made negative.
        const double slope = (mGt[i] - mG[i] * mt[i]) / (std::max(0.0, mGG[i] - mG[i] * mG[i]) + 0.001);
        // a and b share memory with mGG and mGt, so the slope must be computed before either is
        // stored.
        a[i] = slope;
        b[i] = mt[i] - slope * mG[i];
    }
    boxMeanInto(a, gridWidth, gridHeight, r2, table.data(), a);
    boxMeanInto(b, gridWidth, gridHeight, r2, table.data(), b);

    HazeEstimate e;
    e.width = gridWidth;
    e.height = gridHeight;
    e.transmission.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        e.transmission[i] = float(std::clamp(a[i] * guide[i] + b[i], 0.0, 1.0));
    // The airlight was measured on normalised colours; this factor returns it to the picture's own
    // units.
    const double back = std::max(1e-6, p);
    for (int c = 0; c < 3; ++c)
        e.airlight[std::size_t(c)] = float(air[std::size_t(c)] * back);
    return e;
}

// Works in place on count pixels of one row, beginning at the given column of the full picture.
// Positive amounts remove haze, negative ones add it, and 0, NaN or an unusable estimate leave the
// pixels as they are.
void removeHaze(const HazeEstimate &e, double amount, float *pixels, int stride, int column, int row,
                int count, int fullWidth, int fullHeight)
{
    const int width = e.width, height = e.height;
    const std::vector<float> &transmission = e.transmission;
    const std::array<float, 3> &airlight = e.airlight;
    if (fullHeight < 1 || fullWidth < 1 || amount == 0 || std::isnan(amount) || transmission.empty() ||
        count < 1 || !pixels || width < 1 || height < 1 ||
        transmission.size() < std::size_t(width) * std::size_t(height))
        return;
    const float m = float(std::clamp(amount, -100.0, 100.0) / 100);
    // Maps pixel centres to cell centres: row 3 of 8 over 4 cells gives 4 * 3.5 / 8 - 0.5 = 1.25,
    // a quarter of the way from cell row 1 to 2.
    float v = float(height) * ((float(row) + 0.5f) / float(fullHeight)) - 0.5f;
    v = v > float(height - 1) ? float(height - 1) : v > 0 ? v : 0.0f;
    const int r0 = int(v), r1 = std::min(height - 1, r0 + 1);
    const float fy = v - float(r0);
    const float *t0 = transmission.data() + std::size_t(r0) * std::size_t(width);
    const float *t1 = transmission.data() + std::size_t(r1) * std::size_t(width);
    const float ya = std::max(1e-6f, maths::luminance<float>(airlight[0], airlight[1], airlight[2]));
    for (int i = 0; i < count; ++i) {
        float *p = pixels + std::size_t(i) * std::size_t(std::max(stride, 3));
        float u = float(width) * ((float((long long)column + i) + 0.5f) / float(fullWidth)) - 0.5f;
        u = u > float(width - 1) ? float(width - 1) : u > 0 ? u : 0.0f;
        const int c0 = int(u), c1 = std::min(width - 1, c0 + 1);
        const float fx = u - float(c0);
        const float t = (1 - fy) * ((1 - fx) * t0[c0] + fx * t0[c1]) + fy * ((1 - fx) * t1[c0] + fx * t1[c1]);
        const float y = maths::luminance<float>(p[0], p[1], p[2]);
        // The ramp runs from 30 to 70 percent of the airlight's luminance. At or above its end s
        // is 1, trans is 1 and the pixel does not change.
        const float c = std::clamp((y / ya - 0.3f) / 0.4f, 0.0f, 1.0f);
        const float s = c * c * (3 - 2 * c);
        // The floor of 0.4 limits the gain of the division below to 2.5. With t = 0.4 and s = 0.5,
        // trans is 1 - 0.5 * 0.6 = 0.7.
        const float trans = 1 - (1 - s) * (1 - std::max(0.4f, t));
        const float h = 1 - trans;
        for (int k = 0; k < 3; ++k) {
            const float in = p[k];
            if (m > 0) {
                // Solves in = j * trans + airlight * h for j. With in = 0.5, airlight 1 and trans
                // = 0.8, j is 0.375, and half strength gives 0.4375.
                const float j = std::max(0.0f, (in - airlight[std::size_t(k)] * h) / trans);
                p[k] = in + (j - in) * m;
            } else {
                // Moves the pixel towards the airlight, by at most 0.6 * 0.8 = 0.48 of the
                // distance at full strength.
                p[k] = in + (airlight[std::size_t(k)] - in) * h * 0.8f * (-m);
            }
        }
    }
}

} // namespace tone
