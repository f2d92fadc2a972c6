#pragma once
// Resampling a picture through a perspective transform: Catmull-Rom bicubic,
// held within the range of the four nearest source pixels so edges do not
// ring; output pixels that show nothing of the source are opaque black.

#include "ops/geometry/Perspective.h"
#include "platform/UnsetBuffer.h"

#include <functional>

namespace geometry {

// Writes the four floats of source pixel (x, y), both within the picture.
using PixelFetch = std::function<void(int x, int y, float *rgba)>;

// The width x height RGBA float picture seen through the transform; alpha is 1.
// Rows are shared out over the worker pool.
unset::Buffer<float> warpPerspective(const Homography &transform, const float *rgba, int width, int height);

// Output pixels x0 .. x0 + count - 1 of row y, reading the source of
// width x height pixels through `fetch` (16 calls per pixel). Nothing is done
// when count is below 1.
void warpPerspectiveRows(const Homography &transform, int x0, int y, int count, float *out, int width,
                         int height, const PixelFetch &fetch);

} // namespace geometry
