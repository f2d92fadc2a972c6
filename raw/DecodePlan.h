#pragma once
// Everything a RAW decode settles before demosaicing: the cropped, balanced
// sensor data, the pattern, gains and matrices, lens data and output size.
// Made only by planDecode; moved, never copied.

#include "picture/Orientation.h"
#include "platform/Matrix3.h"
#include "platform/UnsetBuffer.h"
#include "raw/DecodeOptions.h"
#include "raw/DecodedPicture.h"
#include "raw/Float3.h"

#include <cstdint>
#include <vector>

struct DecodePlan {
    DecodedPicture picture;
    DecodeOptions options;
    unset::Buffer<float> mosaic;   // one balanced value per photosite of the crop
    unset::Buffer<float> demosaiced; // when a demosaic by name ran: demosaicedStride per pixel
    std::vector<float3> linear;    // files without a mosaic
    int32_t width = 0;
    int32_t height = 0;
    int32_t patternSize = 2;
    int32_t pattern[6][6] = {};
    float3 neutral{};
    Matrix3 matrix = identityMatrix();
    float gain = 1.0f;
    int32_t orientation = 1;
    int32_t turnedWidth = 0;
    int32_t turnedHeight = 0;
    int32_t outputWidth = 0;
    int32_t outputHeight = 0;
    double scale = 1.0;
    // RGBA (4) when the CPU decode takes the demosaiced picture as its result,
    // else RGB (3), the working picture of a reduction or a quarter turn.
    int32_t demosaicedStride = 4;

    // Whether the picture keeps its size and sides after the demosaic: the
    // CPU decode's result is then the demosaiced picture itself, in RGBA.
    bool keepsSizeAndSides() const { return !orientation::swapsSides(orientation) && scale >= 1.0; }

    DecodePlan() = default;
    DecodePlan(DecodePlan &&) noexcept = default;
    DecodePlan &operator=(DecodePlan &&) noexcept = default;
    DecodePlan(const DecodePlan &) = delete;
    DecodePlan &operator=(const DecodePlan &) = delete;
};
