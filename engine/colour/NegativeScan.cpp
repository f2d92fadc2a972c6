/*
 * Turns a scanned negative into a positive in place. Samples of each channel give its film base,
 * unless the caller supplies one, and its median density; each pixel then goes from scan value to
 * density and back to light with these fixed numbers.
 */
#include "engine/colour/NegativeScan.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

constexpr std::int64_t kSampleBudget = 400000;
constexpr float kBaseFloor = 1e-6f;
constexpr float kTarget = -0.73518217f; // log10(0.184)

// Values at or above the base have density 0, and the floor at a ten-thousandth of the base caps
// density at 4 / 0.6, about 6.67.
float densityOf(float base, float v)
{
    return std::max(0.0f, std::log10(base / std::max(base * 1e-4f, v))) / 0.6f;
}

// Takes its values by copy because the selection reorders them; they must not be empty.
float kthSmallest(std::vector<float> values, double fraction)
{
    const std::size_t last = values.size() - 1;
    const std::size_t k = std::min(last, std::size_t(std::floor(double(last) * fraction)));
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

} // namespace

void invertNegativeScan(std::vector<float> &rgba, int width, int height, const float *filmBase)
{
    if (width <= 0 || height <= 0)
        return;
    const std::int64_t n = std::int64_t(width) * height;
    if (std::uint64_t(rgba.size()) / 4 < std::uint64_t(n))
        return;

    // Samples per channel; values that are not finite count as 0, so the
    // selections below see an ordered set.
    const std::int64_t step = std::max<std::int64_t>(1, n / kSampleBudget);
    std::vector<float> samples[3];
    for (auto &s : samples)
        s.reserve(std::size_t((n + step - 1) / step));
    for (std::int64_t i = 0; i < n; i += step)
        for (int c = 0; c < 3; ++c) {
            const float v = rgba[std::size_t(i * 4 + c)];
            samples[c].push_back(std::isfinite(v) ? std::max(0.0f, v) : 0.0f);
        }

    float base[3], reference[3];
    for (int c = 0; c < 3; ++c) {
        // Without a given base, a high quantile stands in for clear film, so a few extreme samples
        // do not set it.
        if (filmBase)
            base[c] = filmBase[c] >= kBaseFloor && filmBase[c] <= FLT_MAX ? filmBase[c] : kBaseFloor;
        else
            base[c] = std::max(kthSmallest(samples[c], 0.997), kBaseFloor);
        std::vector<float> &density = samples[c];
        for (float &s : density)
            s = densityOf(base[c], s);
        reference[c] = kthSmallest(std::move(density), 0.5);
    }

    const int team = std::max(1, workers::poolSize());
    float *pixels = rgba.data();
    workers::forPieces(team, team, team, [&](int first, int last) {
        for (int piece = first; piece < last; ++piece) {
            // Neighbouring pieces share their bound, so no pixel is missed or done twice: 10
            // pixels in 4 pieces split at 0, 2, 5, 7 and 10.
            const std::int64_t from = n * piece / team, to = n * (piece + 1) / team;
            for (std::int64_t i = from; i < to; ++i)
                for (int c = 0; c < 3; ++c) {
                    float &v = pixels[i * 4 + c];
                    // A pixel at the median density becomes 0.184 in every channel, which also
                    // balances the colours; denser film comes out brighter.
                    v = std::pow(10.0f, densityOf(base[c], v) - reference[c] + kTarget);
                }
        }
    });
}
