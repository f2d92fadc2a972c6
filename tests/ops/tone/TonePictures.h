#pragma once
// Seeded pictures for the tone tests: RGBA floats, alpha 1.

#include "platform/WorkerPool.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace tonetest {

// A scene with smooth light, a bright window and fine seeded texture, about
// 14 stops from its darkest to its brightest pixels.
inline std::vector<float> scene(int width, int height, unsigned seed = 7)
{
    std::vector<float> p(std::size_t(width) * std::size_t(height) * 4);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const float noise = float(state >> 8) / float(1u << 24);
            const float u = float(x) / float(width), v = float(y) / float(height);
            float stops = -9 + 10 * u + 2 * std::sin(7 * v) + 0.5f * noise;
            if (u > 0.6f && u < 0.8f && v > 0.2f && v < 0.5f)
                stops += 3;
            const float l = 0.18f * std::exp2(stops);
            float *q = p.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            q[0] = l * (0.8f + 0.4f * v);
            q[1] = l;
            q[2] = l * (1.2f - 0.4f * u);
            q[3] = 1;
        }
    return p;
}

inline std::vector<float> flat(int width, int height, float value)
{
    std::vector<float> p(std::size_t(width) * std::size_t(height) * 4, value);
    for (std::size_t i = 3; i < p.size(); i += 4)
        p[i] = 1;
    return p;
}

// Runs a step with 1 and with 16 workers and returns both results.
template <typename T> std::pair<T, T> withOneAndSixteen(const std::function<T()> &step)
{
    workers::setPoolSize(1);
    T one = step();
    workers::setPoolSize(16);
    T sixteen = step();
    workers::setPoolSize(0);
    return {std::move(one), std::move(sixteen)};
}

inline bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
            return false;
    return true;
}

} // namespace tonetest
