#pragma once
// The fast local Laplacian filter of the local dynamic-range mode: a global
// tone curve over log2 luminance applied locally on a small grid.

#include "ops/tone/DynRange.h"

#include <vector>

namespace dynrange {

struct ToneCurve {
    float start = -16;
    float step = 1.0f / 32;
    std::vector<float> values = std::vector<float>(1025, 0.0f); // sample i at start + i * step
    float detailGain = 0;
    float knee = 0.6f;

    float operator()(float x) const;
};

FloatPlane pyramidDown(const FloatPlane &p);
std::vector<FloatPlane> gaussianPyramid(FloatPlane p);
void pyramidUp(const FloatPlane &coarse, int width, int height, std::vector<float> &destination);

// Number of reference levels over [lo, hi]: max(1, ceil((hi - lo) / 0.75)) + 1.
int referenceCount(float lo, float hi);

FloatPlane localLaplacian(const FloatPlane &grid, const ToneCurve &curve);

} // namespace dynrange
