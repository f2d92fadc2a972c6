/*
 * Works out on the CPU how strong halation is in each colour channel and how its light is shared
 * among the rings. The two functions are independent, keep no state and read only their arguments.
 */
#include "film/gpu/ScatterParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::array<double, 3> halationStrengthOf(const FilmSetup &s)
{
    const auto &stock = s.halation.halationStrength;
    std::array<double, 3> tint{stock[0], stock[1], stock[2]};
    if (s.halationSaturation != 1.0) {
        // Saturation scales each channel's distance from the mean. With f = 2, a tint of (0.6,
        // 0.3, 0) has m = 0.3 and becomes (0.9, 0.3, -0.3), whose last channel is then cut to 0.
        const double f = std::clamp(s.halationSaturation, 0.0, 2.0);
        const double m = (tint[0] + tint[1] + tint[2]) / 3.0;
        for (double &v : tint)
            v = std::max(0.0, m + f * (v - m));
    }
    if (s.halationHue != 0.0) {
        // A turn about the grey axis that keeps the channel sum.
        const double theta = s.halationHue * std::numbers::pi / 180.0;
        const double c = std::cos(theta);
        const double k = (1.0 - c) / 3.0;
        const double sn = std::sin(theta) / std::sqrt(3.0);
        const auto [r, g, b] = tint;
        std::array<double, 3> turned{(c + k) * r + (k - sn) * g + (k + sn) * b,
                                     (k + sn) * r + (c + k) * g + (k - sn) * b,
                                     (k - sn) * r + (k + sn) * g + (c + k) * b};
        for (double &v : turned)
            v = std::max(0.0, v);
        // Cutting negatives to 0 raises the sum, so the channels are scaled back to the total they
        // had before the turn.
        const double sum = turned[0] + turned[1] + turned[2];
        if (sum > 0) {
            const double keep = (r + g + b) / sum;
            for (double &v : turned)
                v *= keep;
        }
        tint = turned;
    }
    for (double &v : tint)
        v *= s.halationAmount;
    return tint;
}

std::vector<double> halationRingWeights(int bounces, float decay)
{
    const int rings = std::max(1, bounces);
    std::vector<double> weights(static_cast<std::size_t>(rings));
    double sum = 0;
    // For 3 rings and decay 0.5 the raw weights 1, 0.5, 0.25 sum to 1.75 and end as about 0.571,
    // 0.286, 0.143.
    for (int i = 0; i < rings; ++i)
        sum += weights[std::size_t(i)] = std::pow(double(decay), double(i));
    if (sum > 0)
        for (double &w : weights)
            w /= sum;
    return weights;
}
