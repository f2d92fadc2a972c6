#pragma once
// Seeded pictures for the detail operations, and running an operation with
// one worker and with sixteen.

#include "platform/WorkerPool.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace detailfixtures {

struct Picture {
    int width = 0, height = 0, stride = 4;
    std::vector<float> v;

    Picture() = default;
    Picture(int w, int h, int s = 4)
        : width(w), height(h), stride(s), v(size_t(w) * size_t(h) * size_t(s), 0.0f)
    {
        if (s == 4)
            for (size_t i = 3; i < v.size(); i += 4)
                v[i] = 0.5f; // a fourth channel nobody may change
    }
    float *at(int x, int y) { return v.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(stride); }
    const float *at(int x, int y) const
    {
        return v.data() + (size_t(y) * size_t(width) + size_t(x)) * size_t(stride);
    }
    void set(int x, int y, float r, float g, float b)
    {
        float *p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b;
    }
    float luminance(int x, int y) const
    {
        const float *p = at(x, y);
        return 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2];
    }
};

// A smooth colour ramp with signal-dependent Gaussian noise of variance
// a s + b in each channel, independently.
inline Picture noisyRamp(int w, int h, double a, double b, unsigned seed, int stride = 4)
{
    Picture p(w, h, stride);
    std::mt19937 rng(seed);
    std::normal_distribution<double> unit(0.0, 1.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double s = 0.05 + 0.5 * double(x) / w;
            const double c[3] = {s * 1.1, s, s * (0.8 + 0.3 * double(y) / h)};
            float *px = p.at(x, y);
            for (int k = 0; k < 3; ++k)
                px[k] = float(c[k] + std::sqrt(a * c[k] + b) * unit(rng));
        }
    return p;
}

// The result of `op` on a copy of `input`, with the pool at `threads` workers.
inline Picture runWith(int threads, const Picture &input, const std::function<void(Picture &)> &op)
{
    Picture copy = input;
    workers::setPoolSize(threads);
    try {
        op(copy);
    } catch (...) {
        workers::setPoolSize(0);
        throw;
    }
    workers::setPoolSize(0);
    return copy;
}

// Bit-for-bit equality of two float vectors (NaNs equal when both are NaN).
inline bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

// Pixel values that hostile inputs bring.
inline const std::vector<float> &hostileValues()
{
    static const std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(),
                                              std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity(),
                                              std::numeric_limits<float>::max(),
                                              -1e30f,
                                              0.0f};
    return values;
}

// A picture with hostile values sprinkled over a noisy ramp.
inline Picture hostilePicture(int w, int h, int stride, unsigned seed)
{
    Picture p = noisyRamp(w, h, 1e-4, 1e-6, seed, stride);
    std::mt19937 rng(seed + 1);
    const auto &bad = hostileValues();
    for (size_t i = 0; i < p.v.size(); i += 7)
        if (rng() % 5 == 0 && (stride != 4 || i % 4 != 3))
            p.v[i] = bad[rng() % bad.size()];
    return p;
}

} // namespace detailfixtures
