#pragma once
// A cube root the compiler can vectorise: an exponent-thirds first guess and
// two Halley steps, within a few units in the last place of std::cbrt for
// every finite x >= 0 (0 gives 0). The colour operations take cube roots of
// three channels per pixel, where the library call dominates the whole pass.

#include <bit>
#include <cstdint>

[[gnu::always_inline]] inline float cubeRoot(float x)
{
    // Tiny values are scaled up first, so the guess's exponent stays normal.
    const bool tiny = x < 0x1p-60f;
    const float scaled = tiny ? x * 0x1p90f : x;
    float y = std::bit_cast<float>(std::bit_cast<std::uint32_t>(scaled) / 3 + 709921077u);
    float y3 = y * y * y;
    y = y * (y3 + 2 * scaled) / (2 * y3 + scaled);
    y3 = y * y * y;
    y = y * (y3 + 2 * scaled) / (2 * y3 + scaled);
    y = tiny ? y * 0x1p-30f : y;
    return x > 0 ? y : 0.0f;
}
