#pragma once
// The small display-like copy of a picture that the AI masks start from,
// and the conversions between it and network tensors.

#include "ai/Tensor.h"

#include <array>
#include <cstdint>
#include <vector>

namespace aitools {

// A prepared picture (three sRGB-encoded Rec. 709 values per pixel) or a
// mask (one value per pixel in [0, 1]), told apart by the values' length.
// The empty record means no mask was made.
struct Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> values;

    bool empty() const { return values.empty(); }
};

// Scene pixels (four floats each, linear BT.2020) scaled down to at most
// longSide, exposure normalised to a median luminance of 0.18, sRGB encoded.
Image prepareImage(const float *rgba, int width, int height, int longSide);

// The picture resampled to width x height (bilinear, half-pixel centres) and
// normalised per channel, as a {1, 3, height, width} tensor.
Tensor networkInput(const Image &picture, int width, int height, const std::array<float, 3> &mean,
                    const std::array<float, 3> &deviation);

// The first plane of a network output as a mask in [0, 1]; logits go
// through the logistic function.
Image maskFromOutput(const Tensor &output);

} // namespace aitools
