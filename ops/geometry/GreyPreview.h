#pragma once
// The reduced grey copy of a picture that the level, crop and line analyses
// work on, and the edge-cut box blur they smooth it with.

#include "picture/FloatImage.h"

#include <span>
#include <vector>

namespace geometry {

// Block means (over f x f pixels, f = max(1, ceil(longest side / longest))) of
// the BT.2020 luma of RGBA floats, stored as square roots. Non-finite lumas
// add nothing but still count in the divisor. At least 1 x 1 for any picture
// of at least one pixel; empty for a missing or empty picture.
FloatPlane greyPreview(const float *rgba, int width, int height, int longest);

// Mean over the values within `radius` on either side, first along rows, then
// along columns; the window is cut at the border. In place.
void boxBlur(std::span<float> plane, int width, int height, int radius);
// The same with a scratch plane kept by the caller across blurs.
void boxBlur(std::span<float> plane, int width, int height, int radius, std::vector<float> &scratch);

} // namespace geometry
