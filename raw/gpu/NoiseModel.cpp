/*
 * Fits noise variance as a line over signal, slope a and offset b, and derives filter sizes and
 * weights. fitNoise reduces the samples to one robust point per well-filled bin, then solves for
 * the line or falls back to a single term. The functions share no state.
 */
#include "raw/gpu/NoiseModel.h"

#include <algorithm>
#include <cmath>

Noise fitNoise(const std::vector<std::pair<float, float>> &samples)
{
    constexpr int kBins = 48;
    std::vector<double> bins[kBins];
    for (const auto &[signal, deviation] : samples) {
        if (!(signal > 0.0f) || !std::isfinite(signal) || !std::isfinite(deviation))
            continue;
        // Covers signals from 2^-14 up to, but not including, 4; a signal of 1 gives (0 + 14) x 3
        // = bin 42.
        const double bin = std::floor((std::log2(double(signal)) + 14.0) * 3.0);
        if (bin < 0.0 || bin >= kBins)
            continue;
        bins[int(bin)].push_back(double(deviation));
    }

    struct Point {
        double s, v, w;
    };
    std::vector<Point> points;
    for (int i = 0; i < kBins; ++i) {
        std::vector<double> &d = bins[i];
        const size_t n = d.size();
        if (n < 200)
            continue;
        std::nth_element(d.begin(), d.begin() + std::ptrdiff_t(n / 2), d.end());
        // The median resists outliers; 1.4826 turns a median absolute deviation into a Gaussian
        // sigma.
        const double sigma = d[n / 2] * 1.4826;
        const double v = sigma * sigma * 9.0 * 0.125;
        const double s = std::exp2((i + 0.5) / 3.0 - 14.0);
        // Near-zero spreads are dropped, as v divides both the weight and the later log ratios.
        if (sigma < s * 1e-5)
            continue;
        points.push_back({s, v, double(n) / (v * v)});
    }
    if (points.empty())
        return {};

    double sw = 0, ss = 0, sss = 0, sv = 0, ssv = 0;
    for (const Point &p : points) {
        sw += p.w;
        ss += p.w * p.s;
        sss += p.w * p.s * p.s;
        sv += p.w * p.v;
        ssv += p.w * p.s * p.v;
    }
    // The determinant vanishes when only one bin is left, since a single point fixes no line.
    const double d = sw * sss - ss * ss;
    if (d > 0.0) {
        const double slope = (sw * ssv - ss * sv) / d;
        const double offset = (sss * sv - ss * ssv) / d;
        if (slope >= 0.0 && offset >= 0.0)
            return {slope, offset};
    }
    const double a = sss > 0.0 ? ssv / sss : 0.0;
    const double b = sw > 0.0 ? sv / sw : 0.0;
    double ea = 0.0, eb = 0.0;
    for (const Point &p : points) {
        // Log ratios make errors relative, so dark bins count as much as bright ones.
        const double la = std::log(std::max(1e-30, a * p.s) / p.v);
        const double lb = std::log(std::max(1e-30, b) / p.v);
        ea += la * la;
        eb += lb * lb;
    }
    if (ea < eb)
        return {a, 0.0};
    return {0.0, b};
}

Noise scaled(const Noise &noise, float g)
{
    if (g == 1.0f)
        return noise;
    const double g2 = double(g) * double(g);
    return {noise.a * g2, noise.b * g2};
}

int colourNoiseRadius(int width, int height, float strength)
{
    // With strength 1 and a long side of 6000, this gives 1 x 2 = 2.
    const double r =
        std::lround((double(strength) * 0.5 + 0.5) * (double(std::max(width, height)) * 2.0 / 6000.0));
    return std::max(1, int(r));
}

std::vector<float> gaussianWeights(float sigma)
{
    const int n = std::max(1, int(std::ceil(3.0f * sigma)));
    std::vector<float> w(size_t(2 * n + 1));
    float sum = 0.0f;
    for (int k = 0; k <= 2 * n; ++k) {
        w[size_t(k)] = float(std::exp(-double((k - n) * (k - n)) / (2.0 * double(sigma) * double(sigma))));
        sum += w[size_t(k)];
    }
    for (float &v : w)
        v /= sum;
    return w;
}
