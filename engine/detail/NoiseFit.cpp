/*
 * Fits noise variance as a straight line in signal, slope * s + offset, from pairs of local mean
 * and absolute deviation. Samples are grouped by brightness, each group's median gives one
 * variance, and a weighted least-squares fit joins them. Two independent helpers turn a strength
 * into a filter radius and a sigma into normalised kernel weights.
 */
#include "engine/detail/Noise.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kBins = 48;
constexpr size_t kLeastPerBin = 200;

struct Point {
    double s, v, w;
};

} // namespace

// Variance grows with the square of a gain, so both terms take g * g; the result is still
// evaluated at the signal before the gain.
Noise Noise::scaled(float g) const
{
    if (g == 1.0f)
        return *this;
    const double g2 = double(g) * double(g);
    return {slope * g2, offset * g2};
}

double Noise::variance(double s) const
{
    return std::max(1e-12, slope * std::max(0.0, s) + offset);
}

Noise fitNoise(const std::vector<NoiseSample> &samples)
{
    std::vector<double> bins[kBins];
    for (const NoiseSample &sample : samples) {
        if (!(sample.signal > 0.0f))
            continue;
        // Bins are a third of a stop wide, from 2^-14 up to 4: a signal of 0.25 gives (-2 + 14) *
        // 3 = bin 36.
        const double bin = std::floor((std::log2(double(sample.signal)) + 14.0) * 3.0);
        if (!(bin >= 0.0 && bin < kBins))
            continue;
        // A deviation that is not a number counts as none, so the median's
        // ordering holds.
        bins[int(bin)].push_back(std::isfinite(sample.deviation) ? double(sample.deviation) : 0.0);
    }

    std::vector<Point> points;
    for (int i = 0; i < kBins; ++i) {
        std::vector<double> &d = bins[i];
        const size_t n = d.size();
        if (n < kLeastPerBin)
            continue;
        std::nth_element(d.begin(), d.begin() + std::ptrdiff_t(n / 2), d.end());
        const double sigma = d[n / 2] * 1.4826;
        // A pixel minus a 3 x 3 mean that includes it keeps 8/9 of the noise variance, hence the
        // factor 9/8.
        const double v = sigma * sigma * 9.0 * 0.125;
        const double s = std::exp2((i + 0.5) / 3.0 - 14.0);
        // Dropping flat bins also keeps v above zero for the divisions and logarithms below.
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
    // With a single point this is zero up to rounding, as one point cannot fix a line.
    const double d = sw * sss - ss * ss;
    if (d > 0.0) {
        const double slope = (sw * ssv - ss * sv) / d;
        const double offset = (sss * sv - ss * ssv) / d;
        if (slope >= 0.0 && offset >= 0.0)
            return {slope, offset};
    }
    // One-term models, compared by their log error; a tie keeps the constant.
    const double a = sss > 0.0 ? ssv / sss : 0.0;
    const double b = sw > 0.0 ? sv / sw : 0.0;
    double ea = 0.0, eb = 0.0;
    for (const Point &p : points) {
        const double la = std::log(std::max(1e-30, a * p.s) / p.v);
        const double lb = std::log(std::max(1e-30, b) / p.v);
        ea += la * la;
        eb += lb * lb;
    }
    if (ea < eb)
        return {a, 0.0};
    return {0.0, b};
}

int colourNoiseRadius(int width, int height, float strength)
{
    const double r = (double(strength) * 0.5 + 0.5) * (double(std::max(width, height)) * 2.0 / 6000.0);
    // A radius beyond the picture reaches no further; NaN reaches nothing.
    const double longSide = std::max(1, std::max(width, height));
    // Written negated so that NaN lands here too.
    if (!(r >= 1.0))
        return 1;
    return int(std::lround(std::min(r, longSide)));
}

std::vector<float> gaussianWeights(float sigma)
{
    // The cap bounds the allocation and keeps (k - n) * (k - n) within int.
    constexpr int kWidest = 4096;
    const float reach = std::ceil(3.0f * sigma);
    const int n = reach >= 1.0f ? int(std::min(reach, float(kWidest))) : 1;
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
