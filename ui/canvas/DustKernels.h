#pragma once
// The dust map's per-pixel loops in the widest vectors the processor has.
// Each lane does the scalar operation (a correctly rounded double division,
// an exact float-to-double widening, a rounding to float), so the results
// are the same to the bit on any processor.

#include <cstddef>
#include <cstdint>

namespace dustview::kernels {

// dst[i] = float(sums[i] / counts[i]).
void divideSums(const double *sums, const double *counts, float *dst, std::size_t n);
// One output row of a box pass down the columns: dst = float(sums / count),
// then sums = sums + in - gone, where a null in or gone is left out.
void columnStep(double *sums, float *dst, const float *in, const float *gone, std::size_t n, double count);
// dst[i] = float(bytes[i]).
void bytesToFloats(const std::uint8_t *bytes, float *dst, std::size_t n);
// The map's grey: clamp(|grey - blurred| * gain - 12, 0, 255), truncated.
void mapRow(const std::uint8_t *grey, const float *blurred, float gain, std::uint8_t *dst, std::size_t n);

} // namespace dustview::kernels
