#pragma once
// The weighted sums of the separable blur in the widest vectors the
// processor has.

namespace compute::convolve {

// out[j] = sum over t of weights[4 t + j % 4] * rows[t][j], for j < floats,
// taps added in order. rows[t] are the source rows of the taps (successive
// rows for a blur down, one padded row shifted a pixel per tap across).
void sumTaps(const float *const *rows, const float *weights, int taps, int floats, float *out);

// Four successive outputs of a blur down at once, each source row loaded
// once for all four: out[k][j] = sum over t of weights[4 t + j % 4] *
// rows[k + t][j], for k < 4 (rows holds taps + 3 pointers). Same sums, in
// the same order, as sumTaps on each output alone.
void sumTapsFour(const float *const *rows, const float *weights, int taps, int floats, float *const *out);

} // namespace compute::convolve
