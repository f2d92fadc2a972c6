/*
 * Builds one-dimensional filter weights and takes a plain mean. gaussianKernel gives blur weights
 * directly from sigma, while grainKernel works backwards from the correlation the filtered result
 * should have. Both kernels have odd length, are centred, and are divided by their sum.
 */
#include "film/FilmKernels.h"

#include <cmath>
#include <numbers>

namespace {

// The normal cumulative distribution; differences of it give the Gaussian's area over an interval.
double phi(double x)
{
    return 0.5 * (1.0 + std::erf(x / std::numbers::sqrt2));
}

// The antiderivative of phi.
double phiIntegral(double x)
{
    return x * phi(x) + std::exp(-0.5 * x * x) / std::sqrt(2.0 * std::numbers::pi);
}

} // namespace

std::vector<float> gaussianKernel(float sigmaF)
{
    const double s = sigmaF;
    std::vector<double> w;
    // Narrow kernels sample the Gaussian at pixel centres, wider ones integrate it over each
    // pixel. Sigma 0.5 gives radius 2 and 5 weights; sigma 1 gives radius 4 and 9.
    if (s < 1.0) {
        const int r = int(std::floor(3.5 * s + 0.5));
        for (int i = -r; i <= r; ++i)
            w.push_back(std::exp(-double(i) * i / (2.0 * s * s)));
    } else {
        const int r = int(std::ceil(4.0 * s));
        for (int i = -r; i <= r; ++i)
            w.push_back(phi((i + 0.5) / s) - phi((i - 0.5) / s));
    }
    double sum = 0;
    for (double v : w)
        sum += v;
    std::vector<float> out;
    out.reserve(w.size());
    for (double v : w)
        out.push_back(float(v / sum));
    return out;
}

std::vector<double> grainKernel(double s)
{
    // The negated test also sends NaN to the single weight that changes nothing.
    if (!(s > 0.02))
        return {1.0};
    // Correlating a Gaussian with itself widens it by the square root of two, so the target uses
    // t, not s.
    const double t = s * std::numbers::sqrt2;
    const int r = int(std::ceil(4.0 * t + 2.0));
    const int n = 8 * (r + 1);

    std::vector<double> target(size_t(2 * r + 1));
    for (int i = -r; i <= r; ++i)
        target[size_t(i + r)] =
            t * (phiIntegral((i - 1) / t) - 2.0 * phiIntegral(i / t) + phiIntegral((i + 1) / t));

    // The correlation is symmetric, so its spectrum is real: a cosine
    // transform there, a square root, and a cosine transform back.
    std::vector<double> root(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        double c = 0;
        for (int i = -r; i <= r; ++i)
            c += target[size_t(i + r)] * std::cos(2.0 * std::numbers::pi * k * i / n);
        // Rounding and the cut-off tails can push a value slightly below zero, where the root
        // would be NaN.
        root[size_t(k)] = std::sqrt(std::max(c, 0.0));
    }
    std::vector<double> w(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) {
        double v = 0;
        for (int k = 0; k < n; ++k)
            v += root[size_t(k)] * std::cos(2.0 * std::numbers::pi * k * i / n);
        w[size_t(i + r)] = v / n;
        sum += w[size_t(i + r)];
    }
    for (double &v : w)
        v /= sum;
    // Weights leave in pairs, one from each end, so the kernel stays centred.
    while (w.size() > 1 && std::abs(w.front()) < 1e-5 && std::abs(w.back()) < 1e-5) {
        w.pop_back();
        w.erase(w.begin());
    }
    return w;
}

float meanOf(const float *values, size_t count)
{
    if (count == 0)
        return 0.0f;
    float sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += values[i];
    return sum / float(count);
}
