#pragma once
// The 16-byte vectors GPU uniform blocks are made of. Blocks are runs of
// these with no other padding, uploaded whole.

#include <cstdint>
#include <vector>

struct alignas(16) float4 {
    float x = 0, y = 0, z = 0, w = 0;
    bool operator==(const float4 &) const = default;
};

struct alignas(16) int4 {
    int32_t x = 0, y = 0, z = 0, w = 0;
    bool operator==(const int4 &) const = default;
};

struct alignas(16) uint4 {
    uint32_t x = 0, y = 0, z = 0, w = 0;
    bool operator==(const uint4 &) const = default;
};

static_assert(sizeof(float4) == 16 && sizeof(int4) == 16 && sizeof(uint4) == 16);

// A table that becomes a storage buffer or a float texture: channels
// interleaved, rows in order.
struct GpuTable {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::vector<float> data;
    std::vector<float> spare; // always empty
};
