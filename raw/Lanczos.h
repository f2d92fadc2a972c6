#pragma once
// Taps and weights of a one-axis, three-lobe Lanczos resize, shared by the CPU
// and GPU decodes so both reduce pictures with the same weights.

#include <vector>

// For each of outputLength output samples: first[i], the first source index
// of its taps, and weights[i * taps + j], which sum to 1 per row. The source
// position of output i is (i + 0.5 + offset) / scale - 0.5. Seven taps when
// not shrinking (scale >= 1), more when shrinking. The previous contents of
// first and weights are replaced; a scale that is not a positive finite number
// gives no taps and empty lists.
void lanczosWeights(int outputLength, double scale, double offset, std::vector<int> &first,
                    std::vector<float> &weights, int &taps);
