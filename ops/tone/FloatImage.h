#pragma once
// The tone operations read the shared picture record.

#include "picture/FloatImage.h"

namespace tone {

using FloatImage = ::FloatImage;

// True when the picture holds at least three channels of every pixel.
bool readable(const FloatImage &image);

// Grid cell of picture column x (or row) with `cells` cells over `pixels`.
inline int cellOf(long long x, long long cells, long long pixels)
{
    const long long c = x * cells / pixels;
    return int(c < cells - 1 ? c : cells - 1);
}

} // namespace tone
