#pragma once
// The soft coverage of a retouch spot over its box: for each pixel the
// distance d to the spot's path (one point, or segments between points),
// and the weight t^2 (3 - 2t) with t = clamp((S - d) / b, 0, 1): 1 within
// S - b of the path, fading to 0 at S.

#include "recipe/PointD.h"

#include <vector>

namespace retouch {

struct SpotBox {
    int x0 = 0, y0 = 0, width = 0, height = 0;
};

// The mask of box.width x box.height floats, row by row; points in pixels.
std::vector<float> spotMask(const std::vector<PointD> &points, double S, double b, const SpotBox &box);

} // namespace retouch
