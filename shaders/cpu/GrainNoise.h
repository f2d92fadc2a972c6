#pragma once
// The grain's normal values: the integer hash of a pixel's place and a
// channel key, turned into a normal value by Box-Muller, as
// film_grain_layer.comp draws them.

#include <cstdint>

namespace compute::grain {

inline std::uint32_t hashCombine(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t h = a * 2654435769u + b + 2246822507u;
    h ^= h >> 16;
    h *= 2146121005u;
    h ^= h >> 15;
    h *= 2221713035u;
    h ^= h >> 16;
    return h;
}

// The normal values of `count` pixels of one row: pixel i is at
// (firstX + i, y) in the whole picture; `key` picks the channel and layer.
void normals(std::uint32_t firstX, std::uint32_t y, std::uint32_t key, int count, float *out);

} // namespace compute::grain
