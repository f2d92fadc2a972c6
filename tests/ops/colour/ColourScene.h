#pragma once
// Seeded RGBA scenes for the colour tests: smooth gradients of every hue with
// fine noise, some negative and some bright values, alpha 0.5.

#include "platform/WorkerPool.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace colourtest {

inline std::vector<float> scene(int width, int height, std::uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
    std::vector<float> rgba(std::size_t(width) * std::size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float *p = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            const float hue = 6.2831853f * float(x) / float(std::max(width, 1));
            const float level = 0.02f + 1.2f * float(y) / float(std::max(height, 1));
            for (int c = 0; c < 3; ++c)
                p[c] = level * (0.55f + 0.45f * std::cos(hue - 2.0943951f * float(c))) + noise(random);
            p[3] = 0.5f;
        }
    return rgba;
}

// Runs op on a copy of the picture with one worker and with sixteen, and
// tells whether the two results agree bit for bit.
template <typename Op> bool sameWithAnyWorkers(const std::vector<float> &picture, const Op &op)
{
    std::vector<float> one = picture, many = picture;
    workers::setPoolSize(1);
    op(one);
    workers::setPoolSize(16);
    op(many);
    workers::setPoolSize(0);
    return std::memcmp(one.data(), many.data(), one.size() * sizeof(float)) == 0 && one != picture;
}

} // namespace colourtest
