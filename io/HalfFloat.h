#pragma once
// IEEE 754 binary16 from a float, rounding to nearest with ties to even.

#include <cstdint>
#include <cstring>

inline uint16_t halfFromFloat(float value)
{
    uint32_t x;
    std::memcpy(&x, &value, 4);
    const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000);
    x &= 0x7FFFFFFF;
    if (x >= 0x7F800000) // infinity or NaN
        return sign | (x > 0x7F800000 ? 0x7E00 : 0x7C00);
    if (x >= 0x477FF000) // rounds to 65536 or more
        return sign | 0x7C00;
    if (x >= 0x38800000) { // normal half
        uint32_t h = (x >> 13) - (112u << 10);
        const uint32_t rest = x & 0x1FFF;
        if (rest > 0x1000 || (rest == 0x1000 && (h & 1)))
            ++h;
        return sign | static_cast<uint16_t>(h);
    }
    const uint32_t exponent = x >> 23;
    if (exponent < 102) // below half of the smallest subnormal
        return sign;
    const uint32_t mantissa = (x & 0x7FFFFF) | 0x800000;
    const uint32_t shift = 126 - exponent;
    uint32_t h = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1);
    const uint32_t half = 1u << (shift - 1);
    if (rest > half || (rest == half && (h & 1)))
        ++h;
    return sign | static_cast<uint16_t>(h);
}
