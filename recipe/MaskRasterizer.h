#pragma once
// Turns local masks into coverage planes (width x height floats, row by row,
// 0 outside to 1 inside) and sums the planes into the weights the render
// engine applies.

#include "recipe/LocalMask.h"

#include <utility>
#include <vector>

namespace maskraster {

// Masks come from files: larger shapes draw nothing, and brush strokes stop
// once this many points of a mask have been painted.
inline constexpr size_t maxOutlinePoints = 100000;
inline constexpr size_t maxStrokePoints = 1 << 20;

} // namespace maskraster

// aiPlane (may be null) is the AI coverage at the same size, for shape "ai".
// A non-finite coordinate makes the shape (or that stroke) draw nothing.
std::vector<float> rasterizeMask(const LocalMask &mask, int width, int height,
                                 const std::vector<float> *aiPlane);

// Four floats per pixel: coverage x stops, coverage x grade, 0, 0, summed
// over the masks whose plane has width x height values.
std::vector<float>
accumulateMaskPlanes(const std::vector<std::pair<const LocalMask *, const std::vector<float> *>> &planes,
                     int width, int height);
