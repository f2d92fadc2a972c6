#pragma once
// Luminance range masks: how far each cell of a coarse grid lies above the
// picture's median brightness, 0..1, following strong edges.

#include "ops/tone/FloatImage.h"

#include <vector>

namespace tone {

struct RangeBand {
    double lo = 0; // stops above the median where the mask starts to rise
    double hi = 0; // stops above the median where it reaches 1
    int radius = 1;
};

RangeBand rangeMapParams(double range, double feather, double smoothness, int gridWidth, int gridHeight);
std::vector<float> rangeMap(const FloatImage &picture, int gridWidth, int gridHeight, double lo, double hi,
                            int radius);
std::vector<float> defaultRangeMap(const FloatImage &picture, int gridWidth, int gridHeight);

// Clipped box mean through a summed-area table.
std::vector<double> gridBoxMean(const std::vector<double> &grid, int width, int height, int radius);
// Clipped window minimum, along rows then along columns.
std::vector<double> gridMinimum(const std::vector<double> &grid, int width, int height, int radius);

} // namespace tone
