#pragma once
// The demosaic's last step into its RGBA picture: three colour rows
// interleaved with an opaque alpha, in vectors as wide as the processor has.

namespace rgbarows {

// dst[4x .. 4x + 3] = red, green and blue at x times `scale`, each below 0
// (or NaN) as +0, then 1, for x in [0, n). dst must hold whole pixels of
// four floats on a 16-byte boundary. Written past the caches: a 24 MP
// picture is many times their size, and nothing reads it before the next
// pass, so the stores need not read each line in first.
void storeScaled(const float *red, const float *green, const float *blue, float *dst, int n, float scale);

} // namespace rgbarows
