#pragma once
// Real cube roots of floats, each the exact root rounded to float (a root that
// worked out in doubles settles the float unless it lies next to a rounding
// boundary). Zeros, infinities and NaNs stay as they are.

namespace cuberoots {

// The root of one value, by Halley steps in doubles: the sure but slower way.
float of(float v);

// The roots of n values in place, in vectors as wide as the processor has
// (eight doubles with AVX-512): the colour noise's guide takes three a pixel,
// a large share of the open's time.
void inPlace(float *values, int n);

} // namespace cuberoots
