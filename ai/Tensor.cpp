#include "ai/Tensor.h"

#include <bit>
#include <cmath>
#include <limits>

namespace aitools {

uint16_t floatToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude > 0x7f800000u) // NaN: quiet, sign kept
        return uint16_t(sign | 0x7e00u);
    if (magnitude >= 0x47800000u) // 65536 and beyond, and inf
        return uint16_t(sign | 0x7c00u);
    if (magnitude < 0x38800000u) { // below the smallest normal half (2^-14)
        // Subnormal halves are multiples of 2^-24: scale, round to even.
        const float scaled = std::bit_cast<float>(magnitude) * 16777216.0f; // exact
        return uint16_t(sign | uint16_t(std::nearbyint(scaled)));
    }
    // Normal: drop 13 mantissa bits, nearest with ties to even. A carry
    // into the exponent is the right result, up to inf at 65520.
    const uint32_t rebased = magnitude - 0x38000000u; // exponent bias 127 -> 15
    const uint32_t lsb = (rebased >> 13) & 1u;
    const uint32_t rounded = (rebased + 0x0fffu + lsb) >> 13;
    return uint16_t(sign | std::min<uint32_t>(rounded, 0x7c00u));
}

float halfToFloat(uint16_t half)
{
    const float sign = (half & 0x8000u) ? -1.0f : 1.0f;
    const int exponent = (half >> 10) & 0x1f;
    const int mantissa = half & 0x3ff;
    if (exponent == 0)
        return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31)
        return mantissa ? std::numeric_limits<float>::quiet_NaN()
                        : sign * std::numeric_limits<float>::infinity();
    return sign * std::ldexp(float(mantissa + 1024), exponent - 25);
}

int64_t floatToInt64(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2233720e18f)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720e18f)
        return std::numeric_limits<int64_t>::min();
    return int64_t(value);
}

} // namespace aitools
