#pragma once
// A curve of values held to 0..1, tabulated for the kernel bodies (filled
// and read per Highway target in CurveTable-inl.h). Knots sit evenly within
// each octave from 2^-kCurveOctaves up to 1, so the steps shrink with the
// value where the curves built of powers bend most; between knots the table
// is a straight line, and from 0 up to the first knot a parabola through 0
// (a straight line there is a percent off for curves that bend near black).

#include <array>
#include <cstdint>

namespace compute::simd {

constexpr int kCurveOctaves = 14;
constexpr int kCurveStepBits = 8; // 2^8 knots an octave
constexpr int kCurveKnots = (kCurveOctaves << kCurveStepBits) + 1;
// Room past the last knot for whole vectors when filling.
constexpr int kCurveSlots = (kCurveKnots + 15) / 16 * 16;
// The first knot, 2^-kCurveOctaves, as float bits.
constexpr std::int32_t kCurveFirstBits = (127 - kCurveOctaves) << 23;

// Each knot's pair (the curve there, its rise to the next knot; 0 past the
// last) side by side, so one 64-bit load reads both.
struct CurveTable {
    alignas(64) std::array<float, 2 * kCurveSlots> pairs{};
    // Below the first knot, v (below + bend v): through the curve at the
    // first knot and at an eighth of it.
    float below = 0, bend = 0;
};

} // namespace compute::simd
