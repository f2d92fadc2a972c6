#pragma once
// RGBA pixels packed to RGB at the front of their own buffer, and back:
// a picture's alpha need not be held while passes that ignore it run.

#include <cstddef>
#include <functional>

namespace relay {

// The `count` RGBA pixels at `pixels` become RGB pixels at its front; the
// last quarter of the values is left unread.
void packRgbaToRgb(float *pixels, std::size_t count);

// The same, handing every span [first, last) of pixels to `then` as soon as
// it is packed, while it is still in the cache: a per-pixel pass on the RGB
// pixels then costs no read of its own. `then` may change the span's RGB, and
// only those pixels.
void packRgbaToRgb(float *pixels, std::size_t count,
                   const std::function<void(std::size_t first, std::size_t last)> &then);

// The `count` RGB pixels at the front of `pixels` (room for `count` RGBA
// pixels) become RGBA pixels with alpha 1.
void spreadRgbToRgba(float *pixels, std::size_t count);

} // namespace relay
