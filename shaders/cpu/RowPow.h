#pragma once
// x^y over a run of floats with the vector maths of the kernel bodies (the
// GPU's exp2(y * log2(x))): negative values and NaN give 0.

#include <cstddef>

namespace compute {

void powRow(float *values, std::size_t count, float exponent);

} // namespace compute
