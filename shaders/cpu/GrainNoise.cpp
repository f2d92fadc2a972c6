#include "shaders/cpu/GrainNoise.h"

#include <algorithm>
#include <cmath>

namespace compute::grain {

void normals(std::uint32_t firstX, std::uint32_t y, std::uint32_t key, int count, float *out)
{
    for (int i = 0; i < count; ++i) {
        std::uint32_t state = hashCombine(hashCombine(firstX + std::uint32_t(i), y), key);
        state = state * 1664525u + 1013904223u;
        const float u1 = std::max(float(state >> 8) * (1.0f / 16777216.0f), 0.0000001f);
        state = state * 1664525u + 1013904223u;
        const float u2 = float(state >> 8) * (1.0f / 16777216.0f);
        out[i] = std::sqrt(-2.0f * std::log(u1)) * std::cos(6.283185307179586f * u2);
    }
}

} // namespace compute::grain
