#pragma once
// The float picture records the engines share. FloatImage is a picture in the
// working form of the engine and of the CPU operations: linear BT.2020 floats,
// row after row from the top, `channels` interleaved per pixel, with the second
// array a decode carries along. FloatPlane holds one value per pixel, rows one
// after the other: grey copies, masks, grids and pyramid levels. The values of
// both come from the large-buffer allocator: a resize or sized construction
// leaves new values unset, so code that reads values it did not write fills
// them first.

#include "platform/UnsetBuffer.h"

#include <cstddef>
#include <vector>

struct FloatImage {
    int width = 0;
    int height = 0;
    int channels = 4;
    unset::Buffer<float> pixels;
    unset::Buffer<float> second;

    bool empty() const { return pixels.empty(); }
    std::size_t pixelCount() const { return std::size_t(width) * std::size_t(height); }
};

struct FloatPlane {
    int width = 0;
    int height = 0;
    unset::Buffer<float> values;

    bool empty() const { return values.empty(); }
    std::size_t pixelCount() const { return std::size_t(width) * std::size_t(height); }
    float at(int x, int y) const { return values[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};
