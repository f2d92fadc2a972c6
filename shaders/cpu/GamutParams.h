#pragma once
// The gamut compression's settings as the print kernels' blocks carry them,
// for the vector code in SimdMath-inl.h.

namespace compute::simd {

// An output colour outside the output gamut is pulled towards the gamut's
// edge along its hue at its lightness (capped at 1), the chroma beyond
// `threshold` of the edge eased by a knee that reaches the edge at `limit`.
struct GamutParams {
    float toLms[9];   // output RGB to Oklab's LMS, three columns
    float fromLms[9]; // and back
    float threshold, limit, power;
};

} // namespace compute::simd
