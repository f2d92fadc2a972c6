#include "io/SampleEncoding.h"

#include "io/RowThreads.h"

#include <algorithm>
#include <cmath>

namespace samples {

float encode(float linear, Curve curve)
{
    const float x = std::max(0.0f, linear); // a NaN also becomes 0 here
    if (curve == Curve::ProPhoto)
        return std::pow(x, 256.0f / 461.0f);
    if (x <= 0.0031308f)
        return 12.92f * x;
    return 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

void ditherPair(uint32_t x, uint32_t y, int channel, float &u1, float &u2)
{
    const uint32_t k = x * 1664525u + y * 22695477u;
    auto number = [k](uint32_t n) {
        uint32_t h = k + n * 0x9E3779B1u;
        h ^= h >> 15;
        h *= 0x85EBCA77u;
        h ^= h >> 13;
        h *= 0xC2B2AE3Du;
        h ^= h >> 16;
        return static_cast<float>(h & 0xFFFF) / 65535.0f;
    };
    u1 = number(2 * uint32_t(channel) + 1);
    u2 = number(2 * uint32_t(channel) + 2);
}

uint8_t to8(float linear, Curve curve, bool dither, uint32_t x, uint32_t y, int channel)
{
    const float e = encode(linear, curve);
    float q = e > 1.0f ? 255.0f : std::max(0.0f, e) * 255.0f;
    if (dither) {
        float u1, u2;
        ditherPair(x, y, channel, u1, u2);
        q = std::clamp(q + u1 + u2 - 1.0f, 0.0f, 255.0f);
    }
    return static_cast<uint8_t>(q + 0.5f);
}

uint16_t to16(float linear, Curve curve)
{
    const float e = encode(linear, curve);
    if (e > 1.0f)
        return 65535;
    return static_cast<uint16_t>(std::max(0.0f, e) * 65535.0f + 0.5f);
}

std::vector<uint8_t> toRgb8(const std::vector<float> &rgba, int width, int height, Curve curve, bool dither,
                            int threads)
{
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 3);
    rowthreads::forRows(
        height,
        [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const float *src = rgba.data() + size_t(y) * size_t(width) * 4;
                uint8_t *dst = out.data() + size_t(y) * size_t(width) * 3;
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        dst[size_t(x) * 3 + c] = to8(src[size_t(x) * 4 + c], curve, dither, x, y, c);
            }
        },
        threads);
    return out;
}

std::vector<uint16_t> toRgb16(const std::vector<float> &rgba, int width, int height, Curve curve, int threads)
{
    std::vector<uint16_t> out(size_t(width) * size_t(height) * 3);
    rowthreads::forRows(
        height,
        [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                const float *src = rgba.data() + size_t(y) * size_t(width) * 4;
                uint16_t *dst = out.data() + size_t(y) * size_t(width) * 3;
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        dst[size_t(x) * 3 + c] = to16(src[size_t(x) * 4 + c], curve);
            }
        },
        threads);
    return out;
}

} // namespace samples
