/*
 * Finds a picture's tilt by turning local gradients into weighted votes on edge direction.
 * findLevelAngle shrinks and blurs the picture, averages gradient products around each pixel, and
 * lets strong pixels with one clear direction vote into a near-horizontal or a near-vertical
 * histogram. histogramPeak then reduces each histogram to an angle and a measure of how sharply
 * the votes gather there, and those figures decide which angle, if either, is returned.
 */
#include "ops/geometry/AutoLevel.h"

#include "ops/geometry/GreyPreview.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace geometry {

namespace {

// Bins stand for angles from -12 to 12 with both ends included, hence 24 / 0.05 + 1. The vector in
// AngleHistogram must have this same size, as vote indexes it unchecked.
constexpr int binCount = 481;
constexpr double binWidth = 0.05;
constexpr double maxDeviation = 12;

// Splits a vote between the two nearest bins by distance, so angles between bins are not rounded:
// 1.02 degrees falls at position 260.4, giving bin 260 0.6 of the weight and bin 261 0.4.
void vote(AngleHistogram &histogram, double deviation, double weight)
{
    const double position = (deviation + maxDeviation) / binWidth;
    const int low = std::clamp(int(std::floor(position)), 0, binCount - 1);
    const double upper = std::clamp(position - low, 0.0, 1.0);
    histogram.bins[std::size_t(low)] += weight * (1 - upper);
    if (low + 1 < binCount)
        histogram.bins[std::size_t(low + 1)] += weight * upper;
    histogram.total += weight;
}

} // namespace

std::optional<HistogramPeak> histogramPeak(const AngleHistogram &histogram)
{
    if (!(histogram.total > 0) || histogram.bins.size() != std::size_t(binCount))
        return std::nullopt;
    const auto &h = histogram.bins;
    std::vector<double> smooth(binCount, 0.0);
    // Gaussian smoothing with a sigma of 4 bins (0.2 degrees), left unnormalised because only the
    // peak's place and the ratios of its neighbours are used.
    for (int i = 0; i < binCount; ++i) {
        double sum = 0;
        for (int k = -12; k <= 12; ++k)
            if (i + k >= 0 && i + k < binCount)
                sum += h[std::size_t(i + k)] * std::exp(-double(k * k) / 32);
        smooth[std::size_t(i)] = sum;
    }
    const int peak = int(std::max_element(smooth.begin(), smooth.end()) - smooth.begin());
    double mass = 0;
    for (int i = std::max(0, peak - 20); i <= std::min(binCount - 1, peak + 20); ++i)
        mass += h[std::size_t(i)];
    double offset = 0;
    // A parabola through three bins needs both neighbours. With 8, 10, 9 the offset is 0.5 * (8 -
    // 9) / -3, about 0.17 bins towards the larger neighbour.
    if (peak >= 1 && peak <= binCount - 2) {
        const double before = smooth[std::size_t(peak - 1)], at = smooth[std::size_t(peak)],
                     after = smooth[std::size_t(peak + 1)];
        const double e = before - 2 * at + after;
        if (e < 0)
            offset = std::clamp(0.5 * (before - after) / e, -0.5, 0.5);
    }
    HistogramPeak result;
    result.angle = (peak + offset) * binWidth - maxDeviation;
    // The mass within 1 degree either side, against the 2 / 24 of the total that an even spread
    // would put there: about 1 when flat, 12 when every vote is near the peak.
    result.concentration = mass / (histogram.total * 2 / 24);
    result.total = histogram.total;
    return result;
}

std::optional<double> findLevelAngle(const float *rgba, int width, int height)
{
    if (!rgba || width < 16 || height < 16)
        return std::nullopt;
    FloatPlane grey = greyPreview(rgba, width, height, 1024);
    const int w = grey.width, h = grey.height;
    std::vector<float> scratch;
    boxBlur(grey.values, w, h, 1, scratch);
    boxBlur(grey.values, w, h, 1, scratch);

    const std::size_t count = std::size_t(w) * std::size_t(h);
    std::vector<float> jxx(count, 0.0f), jyy(count, 0.0f), jxy(count, 0.0f);
    // Rows may run in parallel: each writes only its own tensor entries and reads only the grey
    // plane. The outermost pixels stay zero.
    workers::forRows(h, [&](int first, int last) {
        for (int y = std::max(first, 1); y < std::min(last, h - 1); ++y)
            for (int x = 1; x + 1 < w; ++x) {
                const auto p = [&](int dx, int dy) { return double(grey.at(x + dx, y + dy)); };
                const double gx =
                    (3 * (p(1, -1) + p(1, 1)) + 10 * p(1, 0) - 3 * (p(-1, -1) + p(-1, 1)) - 10 * p(-1, 0)) /
                    32;
                const double gy =
                    (3 * (p(-1, 1) + p(1, 1)) + 10 * p(0, 1) - 3 * (p(-1, -1) + p(1, -1)) - 10 * p(0, -1)) /
                    32;
                const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                jxx[i] = float(gx * gx);
                jyy[i] = float(gy * gy);
                jxy[i] = float(gx * gy);
            }
    });
    boxBlur(jxx, w, h, 3, scratch);
    boxBlur(jyy, w, h, 3, scratch);
    boxBlur(jxy, w, h, 3, scratch);
    scratch = {};

    std::vector<double> energies;
    energies.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double e = double(jxx[i]) + double(jyy[i]);
        if (e > 1e-7)
            energies.push_back(e);
    }
    // The voting loop leaves out 5 pixels on each side, so 11 is the least size with one left. A
    // 16 x 3000 picture shrinks to 5 wide and ends here.
    if (energies.size() < 200 || w < 11 || h < 11)
        return std::nullopt;
    // Only about the strongest 15 % of the non-flat pixels vote.
    const std::size_t rank = energies.size() * 85 / 100;
    std::nth_element(energies.begin(), energies.begin() + std::ptrdiff_t(rank), energies.end());
    const double threshold = std::max(energies[rank], 1e-6);

    AngleHistogram horizontal, vertical;
    long long strong = 0, coherent = 0;
    for (int y = 5; y < h - 5; ++y)
        for (int x = 5; x < w - 5; ++x) {
            const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
            const double xx = jxx[i], yy = jyy[i], xy = jxy[i];
            const double energy = xx + yy;
            if (!(energy >= threshold))
                continue;
            ++strong;
            // Coherence: 1 when all gradients in the window share one direction, 0 when none
            // prevails.
            const double c = std::sqrt(4 * xy * xy + (xx - yy) * (xx - yy)) / energy;
            if (!(c >= 0.75))
                continue;
            ++coherent;
            // Half the tensor's angle is the gradient's direction; adding 90 gives the edge's,
            // from 0 to 180. Both 0 and 180 are horizontal, so k is 0 or 2 there and 1 for
            // upright: 177 gives k = 2 and a deviation of -3.
            const double a = std::atan2(2 * xy, xx - yy) / 2 * 180 / std::numbers::pi + 90;
            const double k = std::round(a / 90);
            const double deviation = a - 90 * k;
            if (std::abs(deviation) > maxDeviation)
                continue;
            vote(k == 1 ? vertical : horizontal, deviation, std::sqrt(energy) * c * c);
        }
    if (double(coherent) / double(std::max(strong, 1LL)) < 0.2)
        return std::nullopt;

    const auto hPeak = histogramPeak(horizontal);
    const auto vPeak = histogramPeak(vertical);
    const double both = horizontal.total + vertical.total;
    // A peak must be twice as dense as an even spread and its histogram must hold at least 15 % of
    // all votes, so a few stray edges cannot set the angle.
    const auto qualifies = [&](const std::optional<HistogramPeak> &peak) {
        return peak && peak->concentration >= 2 && peak->total >= 0.15 * both;
    };
    const bool hOk = qualifies(hPeak), vOk = qualifies(vPeak);
    if (hOk && vOk)
        return vPeak->concentration > hPeak->concentration ? vPeak->angle : hPeak->angle;
    if (hOk)
        return hPeak->angle;
    if (vOk)
        return vPeak->angle;
    return std::nullopt;
}

} // namespace geometry
