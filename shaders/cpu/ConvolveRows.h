#pragma once
// The weighted sums of the separable blurs (effects_blur, grain_convolve and
// grain_convolve_add), in the widest vectors the processor has. Weights are
// four floats a tap, one per channel, held with kMargin zero taps on either
// side: the blocked loops run each loaded vector past the weights of several
// outputs at once, and the zeros make the terms outside an output's taps
// vanish. Taps are added in order from the first, so an output's sum does not
// depend on which block or band computes it.

#include <cstddef>
#include <vector>

namespace compute::convolve {

constexpr int kMargin = 64;  // zero taps on either side of the weights
constexpr int kRowBlock = 8; // outputs of a pass down summed together

// A blur's taps, four weights each, with the zero margins.
class TapWeights {
public:
    // Per-tap weights that the four channels share.
    static TapWeights shared(const float *weights, int taps);
    // Four weights a tap, the channels' own.
    static TapWeights perChannel(const float *weights4, int taps);

    const float *first() const { return table.data() + 4 * kMargin; } // tap 0's four weights
    int taps() const { return count; }

private:
    std::vector<float> table;
    int count = 0;
};

// A pass across: out[j] = sum over t of w[t][j % 4] * padded[j + 4 t], for
// j < floats; `padded` is the row with its edge pixels repeated R times on
// either side.
void sumAcross(const float *padded, const TapWeights &w, std::size_t floats, float *out);

// A pass down: out[k][j] = sum over t of w[t][j % 4] * rows[k + t][j], for the
// `outputs` rows k < kRowBlock and j < floats. `rows` holds kRowBlock + taps
// - 1 rows (those past the outputs' reach are read, not used).
void sumDown(const float *const *rows, const TapWeights &w, int outputs, std::size_t floats,
             float *const *out);

} // namespace compute::convolve
