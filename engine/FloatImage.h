#pragma once
// A picture in the engine's working form: linear BT.2020 floats, row by row,
// `channels` per pixel, with the second array the decode carries along.

#include <cstddef>
#include <vector>

struct FloatImage {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::vector<float> pixels;
    std::vector<float> second;

    bool empty() const { return pixels.empty(); }
    std::size_t pixelCount() const { return std::size_t(width) * std::size_t(height); }
};
