/*
 * Estimates haze on a coarse grid and then removes or adds it pixel by pixel. estimateHaze
 * averages the picture into cells, finds the haze colour from the cells whose darkest channel is
 * highest, and derives a transmission per cell, smoothed along the edges of the cell luminance.
 * removeHaze takes that estimate and changes part of one picture row in place, so an estimate can
 * serve many calls. Its pixels must be on the same scale as the picture that was estimated,
 * because the airlight is stored in that picture's units.
 */
#include "engine/tone/Haze.h"

#include "engine/tone/RangeMask.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tone {

HazeEstimate estimateHaze(const FloatImage &picture, int gridWidth, int gridHeight)
{
    if (gridWidth < 1 || gridHeight < 1 || !readable(picture))
        return {};
    const std::size_t n = std::size_t(gridWidth) * std::size_t(gridHeight);
    std::vector<std::array<double, 3>> colour(n, {0, 0, 0});
    std::vector<long long> counts(n, 0);
    const std::size_t stride = std::size_t(picture.channels);
    // Non-finite channels count as 0, like negative ones.
    auto usable = [](float v) { return std::isfinite(v) ? std::max(0.0, double(v)) : 0.0; };
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t row = std::size_t(cellOf(y, gridHeight, picture.height)) * std::size_t(gridWidth);
        const float *p = picture.pixels.data() + std::size_t(y) * std::size_t(picture.width) * stride;
        for (int x = 0; x < picture.width; ++x, p += stride) {
            const std::size_t c = row + std::size_t(cellOf(x, gridWidth, picture.width));
            for (int k = 0; k < 3; ++k)
                colour[c][std::size_t(k)] += usable(p[k]);
            ++counts[c];
        }
    }
    std::vector<double> brightest(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A grid finer than the picture leaves cells without pixels; dividing by at least 1 keeps
        // them black instead of NaN.
        for (double &v : colour[i])
            v /= double(std::max(1LL, counts[i]));
        brightest[i] = std::max({colour[i][0], colour[i][1], colour[i][2]});
    }
    // The 99.5th percentile of cell brightness serves as white, so a few very bright cells do not
    // set the scale. With 1000 cells it is index 995, with four cells ranked after it.
    const std::size_t k995 = std::min(n - 1, std::size_t(std::floor(double(n) * 0.995)));
    std::nth_element(brightest.begin(), brightest.begin() + long(k995), brightest.end());
    const double p = brightest[k995];
    const double scale = 1 / std::max(1e-6, p);
    // White becomes 1 and brighter cells are cut at 1.5.
    for (auto &c : colour)
        for (double &v : c)
            v = std::min(v * scale, 1.5);

    // The minimum over neighbouring cells keeps a small bright object from passing for haze, as
    // long as something darker lies within r1 cells.
    const int r1 = std::max(1, std::max(gridWidth, gridHeight) / 80);
    std::vector<double> dark(n);
    for (std::size_t i = 0; i < n; ++i)
        dark[i] = std::min({colour[i][0], colour[i][1], colour[i][2]});
    dark = gridMinimum(dark, gridWidth, gridHeight, r1);

    // Airlight: mean colour of the cells with the largest dark value.
    const std::size_t k = std::max<std::size_t>(1, n / 1000);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::nth_element(order.begin(), order.begin() + long(k - 1), order.end(),
                     [&](std::size_t a, std::size_t b) { return dark[a] > dark[b]; });
    std::array<double, 3> air{0, 0, 0};
    for (std::size_t i = 0; i < k; ++i)
        for (int c = 0; c < 3; ++c)
            air[std::size_t(c)] += colour[order[i]][std::size_t(c)];
    // The floor keeps the divisions by air below finite in a black picture.
    for (double &v : air)
        v = std::max(v / double(k), 0.05);

    std::vector<double> raw(n), guide(n);
    for (std::size_t i = 0; i < n; ++i) {
        raw[i] = std::min({colour[i][0] / air[0], colour[i][1] / air[1], colour[i][2] / air[2]});
        guide[i] = 0.2627 * colour[i][0] + 0.678 * colour[i][1] + 0.0593 * colour[i][2];
    }
    raw = gridMinimum(raw, gridWidth, gridHeight, r1);
    // A neighbourhood as bright as the airlight gets 1 - 0.95 = 0.05, a black one gets 1. Cells
    // brighter than the airlight can fall below 0 until the final clamp.
    for (double &v : raw)
        v = 1 - 0.95 * v;

    // Grids under 120 cells on the long side use radius 2; 200 cells give 5.
    int r2 = std::max(gridWidth, gridHeight) / 40;
    if (r2 < 3)
        r2 = 2;
    std::vector<double> gt(n), gg(n);
    for (std::size_t i = 0; i < n; ++i) {
        gt[i] = guide[i] * raw[i];
        gg[i] = guide[i] * guide[i];
    }
    const std::vector<double> mG = gridBoxMean(guide, gridWidth, gridHeight, r2);
    const std::vector<double> mt = gridBoxMean(raw, gridWidth, gridHeight, r2);
    const std::vector<double> mGG = gridBoxMean(gg, gridWidth, gridHeight, r2);
    const std::vector<double> mGt = gridBoxMean(gt, gridWidth, gridHeight, r2);
    std::vector<double> a(n), b(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Guided filter: a line from guide to transmission is fitted in each window. Where the
        // guide is flat the covariance is near 0, so a vanishes and b is the plain mean; 0.001
        // keeps the division defined there.
        a[i] = (mGt[i] - mG[i] * mt[i]) / (std::max(0.0, mGG[i] - mG[i] * mG[i]) + 0.001);
        b[i] = mt[i] - a[i] * mG[i];
    }
    const std::vector<double> ma = gridBoxMean(a, gridWidth, gridHeight, r2);
    const std::vector<double> mb = gridBoxMean(b, gridWidth, gridHeight, r2);

    HazeEstimate e;
    e.width = gridWidth;
    e.height = gridHeight;
    e.transmission.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        e.transmission[i] = float(std::clamp(ma[i] * guide[i] + mb[i], 0.0, 1.0));
    // Undoes the scaling to white, so that the airlight is back in picture units.
    const double back = std::max(1e-6, p);
    for (int c = 0; c < 3; ++c)
        e.airlight[std::size_t(c)] = float(air[std::size_t(c)] * back);
    return e;
}

// Works on count pixels of the given row, starting at column. The full size places them on the
// grid, so a row may be handled in pieces. Positive amounts remove haze, negative ones add it, and
// 0 or NaN leaves the pixels alone.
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
    // Cell centres lie at half positions, hence the - 0.5. Row 50 of 100 on 10 grid rows gives
    // 4.55, a blend of rows 4 and 5; positions outside the outer centres are held at the edge.
    float v = float(height) * ((float(row) + 0.5f) / float(fullHeight)) - 0.5f;
    v = v > float(height - 1) ? float(height - 1) : v > 0 ? v : 0.0f;
    const int r0 = int(v), r1 = std::min(height - 1, r0 + 1);
    const float fy = v - float(r0);
    const float *t0 = transmission.data() + std::size_t(r0) * std::size_t(width);
    const float *t1 = transmission.data() + std::size_t(r1) * std::size_t(width);
    const float ya = std::max(1e-6f, 0.2627f * airlight[0] + 0.678f * airlight[1] + 0.0593f * airlight[2]);
    for (int i = 0; i < count; ++i) {
        float *p = pixels + std::size_t(i) * std::size_t(std::max(stride, 3));
        float u = float(width) * ((float((long long)column + i) + 0.5f) / float(fullWidth)) - 0.5f;
        u = u > float(width - 1) ? float(width - 1) : u > 0 ? u : 0.0f;
        const int c0 = int(u), c1 = std::min(width - 1, c0 + 1);
        const float fx = u - float(c0);
        const float t = (1 - fy) * ((1 - fx) * t0[c0] + fx * t0[c1]) + fy * ((1 - fx) * t1[c0] + fx * t1[c1]);
        const float y = 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2];
        // Pixels at 0.7 of the airlight's luminance or brighter get s = 1, so trans is 1 and they
        // stay unchanged. Up to 0.3 the effect is full.
        const float c = std::clamp((y / ya - 0.3f) / 0.4f, 0.0f, 1.0f);
        const float s = c * c * (3 - 2 * c);
        // t is held at 0.4 or more, so the division below magnifies at most 2.5 times. With s =
        // 0.5 and t = 0.4, trans is 0.7.
        const float trans = 1 - (1 - s) * (1 - std::max(0.4f, t));
        const float h = 1 - trans;
        for (int k = 0; k < 3; ++k) {
            const float in = p[k];
            if (m > 0) {
                // Solves in = j * trans + airlight * h for j: 0.5 with airlight 0.9 and trans 0.7
                // gives 0.33, and m then blends towards it.
                const float j = std::max(0.0f, (in - airlight[std::size_t(k)] * h) / trans);
                p[k] = in + (j - in) * m;
            } else {
                p[k] = in + (airlight[std::size_t(k)] - in) * h * 0.8f * (-m);
            }
        }
    }
}

} // namespace tone
