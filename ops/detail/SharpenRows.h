#pragma once
// The row loops of capture sharpening's deconvolution with its seven-tap
// kernel, in vectors as wide as the processor has (sixteen floats with
// AVX-512), for the open's time of a picture. Each sum starts at zero and
// takes its taps in order from 0, with no fused multiply-add, so every value
// is the one the plain loop gives.

namespace sharpenrows {

inline constexpr int kTaps = 7;

// out[x] = the kernel's sum over row[x - 3 .. x + 3], for x in [first, last)
// (first at least 3, last at most the row's length less 3).
void blurAlong(const float *row, float *out, int first, int last, const float *kernel);

// At each of `width` values, the kernel's sum down rows[0 .. 6]: divides
// `observed` (by at least 1e-6) into `out`.
void ratiosDown(const float *const *rows, const float *kernel, const float *observed, float *out, int width);

// The same sums, multiplying `was` into `out` (which may be `was`).
void productsDown(const float *const *rows, const float *kernel, const float *was, float *out, int width);

} // namespace sharpenrows
