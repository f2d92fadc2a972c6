#pragma once
// The reduced grey copy of a picture that the level, crop and line analyses
// work on, and the edge-cut box blur they smooth it with.

#include <vector>

namespace geometry {

// One float per pixel, rows one after the other.
struct GreyPlane {
    int width = 0;
    int height = 0;
    std::vector<float> values;

    float at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Block means (over f x f pixels, f = max(1, ceil(longest side / longest))) of
// the BT.2020 luma of RGBA floats, stored as square roots. Non-finite lumas
// add nothing but still count in the divisor. At least 1 x 1 for any picture
// of at least one pixel; empty for a missing or empty picture.
GreyPlane greyPreview(const float *rgba, int width, int height, int longest);

// Mean over the values within `radius` on either side, first along rows, then
// along columns; the window is cut at the border. In place.
void boxBlur(std::vector<float> &plane, int width, int height, int radius);
// The same with a scratch plane kept by the caller across blurs.
void boxBlur(std::vector<float> &plane, int width, int height, int radius, std::vector<float> &scratch);

} // namespace geometry
