#pragma once
// RGBA pixels packed to RGB at the front of their own buffer, and back:
// a picture's alpha need not be held while passes that ignore it run.

#include <cstddef>

namespace relay {

// The `count` RGBA pixels at `pixels` become RGB pixels at its front; the
// last quarter of the values is left unread.
void packRgbaToRgb(float *pixels, std::size_t count);

// The packing of `count` pixels with `move(first, last)` in place of the
// copy: it reads the RGBA pixels [first, last) from float 4 first of the
// buffer on and writes them as RGB from float 3 first on, each pixel's values
// made from its own. The two ranges overlap only where the move is of one
// pixel, so a longer move may work on vectors; runs of pixels go to the pool.
using PixelMove = void (*)(const void *context, std::size_t first, std::size_t last);
void packRgbaToRgbRuns(std::size_t count, PixelMove move, const void *context);

template <typename Move> void packRgbaToRgbWith(std::size_t count, const Move &move)
{
    packRgbaToRgbRuns(
        count,
        [](const void *context, std::size_t first, std::size_t last) {
            (*static_cast<const Move *>(context))(first, last);
        },
        &move);
}

// The `count` RGB pixels at the front of `pixels` (room for `count` RGBA
// pixels) become RGBA pixels with alpha 1.
void spreadRgbToRgba(float *pixels, std::size_t count);

} // namespace relay
