#pragma once
// Transfer curves over whole rows of floats, vectorised (Highway, the widest
// instruction set the machine has): the powers that the finishing and
// effects bodies take on every channel of every pixel. Results agree with
// std::pow to a few float steps.

#include <cstddef>

namespace compute::rows {

// v = sRGB encoding of v, negatives mirrored (encode(|v|) with v's sign).
void srgbEncode(float *v, std::size_t count);
// v = sRGB decoding of v, negatives mirrored.
void srgbDecode(float *v, std::size_t count);
// v = pow(v, exponent) for v > 0; 0 where v <= 0.
void power(float *v, std::size_t count, float exponent);
// v = e^v.
void exp(float *v, std::size_t count);
// v = 2^v.
void exp2(float *v, std::size_t count);

} // namespace compute::rows
