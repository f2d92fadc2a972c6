#pragma once
// The natural logarithm of a row of floats, a vector at a time where the
// processor has the instructions for it, with the very bits std::log gives.

namespace logrows {

// values[i] = std::log(values[i]) for i in [0, n), bit for bit.
void logInPlace(float *values, int n);

} // namespace logrows
