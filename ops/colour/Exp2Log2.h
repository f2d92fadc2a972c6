#pragma once
// log2, exp2 and tanh by short polynomials the compiler can vectorise, for
// the per-pixel passes of local contrast, where the library calls cost more
// than everything else a pixel needs.
//  - log2 of x > 0 (normal numbers): within 2e-7 of std::log2 absolute.
//  - exp2 of |x| <= 100: within 3 units in the last place of std::exp2.
//  - tanh: within 2e-7 of std::tanh absolute (relative error grows as the
//    value nears 0: callers use it only where the absolute error counts).

#include "ops/colour/PixelMath.h"

#include <bit>
#include <cstdint>

[[gnu::always_inline]] inline float log2Fast(float x)
{
    // x = 2^e m with m in [sqrt(1/2), sqrt(2)); log(m) = 2 atanh(s), s =
    // (m - 1) / (m + 1), |s| < 0.172, by its odd series.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
    const std::uint32_t shifted = bits - 0x3f3504f3u; // sqrt(1/2)'s bits
    const int e = int(std::int32_t(shifted) >> 23);
    const float m = std::bit_cast<float>(bits - (std::uint32_t(e) << 23));
    const float s = (m - 1) / (m + 1), s2 = s * s;
    const float atanhS = s * (1 + s2 * (1 / 3.0f + s2 * (1 / 5.0f + s2 * (1 / 7.0f + s2 * (1 / 9.0f)))));
    return float(e) + atanhS * 2.88539008f; // 2 / ln 2
}

[[gnu::always_inline]] inline float exp2Fast(float x)
{
    x = pixel::clamp(x, -100.0f, 100.0f);
    // 2^x = 2^n 2^f, n the nearest integer, f in [-1/2, 1/2]: Taylor series of
    // e^(f ln 2) to the eighth power, whose rest is below 1e-9.
    const float n = float(int(x + (x >= 0 ? 0.5f : -0.5f)));
    const float t = (x - n) * 0.693147182f;
    const float p =
        1 + t * (1 + t * (0.5f + t * (1 / 6.0f +
                                      t * (1 / 24.0f +
                                           t * (1 / 120.0f + t * (1 / 720.0f + t * (1 / 5040.0f +
                                                                                    t * (1 / 40320.0f))))))));
    return p * std::bit_cast<float>(std::uint32_t(int(n) + 127) << 23);
}

[[gnu::always_inline]] inline float tanhFast(float x)
{
    // (e - 1) / (e + 1), e = e^2x; beyond |x| = 9 tanh is +-1 in floats.
    const float e = exp2Fast(2.88539008f * pixel::clamp(x, -9.0f, 9.0f)); // 2 / ln 2
    return (e - 1) / (e + 1);
}
