#pragma once
// Bringing a network's low-resolution mask to the layer's size with edges
// snapped to the picture's own, by guided filters.

#include "ai/Image.h"

#include <vector>

namespace aitools {

struct RgbPlanes {
    std::vector<float> r, g, b;
};

// Mean over the (2 radius + 1)^2 window, clipped at the borders.
std::vector<float> windowMean(const std::vector<float> &plane, int width, int height, int radius);

// Bilinear resampling with half-pixel centres, edges repeated.
RgbPlanes resizePlanes(const Image &picture, int width, int height);
std::vector<float> resizeMask(const Image &mask, int width, int height);

// Colour guided filter: sky (fraction 0.004), people and subject (0.002).
Image refineMask(const Image &lowMask, const Image &guide, int width, int height, float radiusFraction);

// Luminance guided filter: object masks.
Image refineObjectMask(const Image &lowMask, const Image &guide, int width, int height, float radiusFraction,
                       float epsilon);

} // namespace aitools
