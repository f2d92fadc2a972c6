#pragma once
// The primitives of the raw noise remover's picture-wide passes: a box
// filter whose cost does not grow with its radius, one à trous B3-spline
// step, the luminance of a camera RGB pixel and the replacement of a pixel's
// luminance. Planes are width x height floats, row-major. Their row loops
// run on the worker pool in bands of ceil(rows / T) rows, T being the pool's
// size capped at 32.

#include <vector>

namespace rawdenoise {

// Every value becomes the mean of the (2r + 1)² window around it, the plane
// mirrored at its edges with the edge value repeated. Nothing for r <= 0.
void boxFilter(std::vector<float> &plane, int width, int height, int r);

// target = source smoothed by (1, 4, 6, 4, 1) / 16 at offsets of `step`,
// rows then columns, mirrored at the edges without repeating the edge value.
void b3Smooth(const std::vector<float> &source, std::vector<float> &target, int width, int height, int step);

inline float luma(float r, float g, float b)
{
    return 0.25f * r + 0.5f * g + 0.25f * b;
}

// Gives every pixel of the RGB picture the luminance newY (scaling by at
// most 4 either way; a pixel of no luminance turns grey) and refreshes L.
void applyLuminance(std::vector<float> &rgb, std::vector<float> &L, const std::vector<float> &newY, int width,
                    int height);

} // namespace rawdenoise
