#pragma once
// Haze: a transmission map and airlight colour measured once on a whole
// picture (dark channel prior, refined by a guided filter), applied row run
// by row run.

#include "ops/tone/FloatImage.h"

#include <array>
#include <vector>

namespace tone {

struct HazeEstimate {
    int width = 0;
    int height = 0;
    std::vector<float> transmission;
    std::array<float, 3> airlight{1, 1, 1};
};

HazeEstimate estimateHaze(const FloatImage &picture, int gridWidth, int gridHeight);

// Applies amount -100..100 (positive removes haze) to `count` pixels
// `stride` floats apart, the first at (column, row) of a fullWidth x
// fullHeight picture. Reads the estimate only: many rows may run at once.
void removeHaze(const HazeEstimate &estimate, double amount, float *pixels, int stride, int column, int row,
                int count, int fullWidth, int fullHeight);

} // namespace tone
