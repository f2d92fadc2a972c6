#pragma once
// A float picture: width x height pixels of `channels` interleaved floats,
// row after row from the top, linear working RGB first.

#include <vector>

namespace tone {

struct FloatImage {
    int width = 0;
    int height = 0;
    int channels = 4;
    std::vector<float> pixels;
};

// True when the picture holds at least three channels of every pixel.
bool readable(const FloatImage &image);

// Grid cell of picture column x (or row) with `cells` cells over `pixels`.
inline int cellOf(long long x, long long cells, long long pixels)
{
    const long long c = x * cells / pixels;
    return int(c < cells - 1 ? c : cells - 1);
}

} // namespace tone
