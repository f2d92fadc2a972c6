#pragma once
// RGBA pixels packed to RGB at the front of their own buffer, and back:
// a picture's alpha need not be held while passes that ignore it run.

#include <cstddef>

namespace relay {

// The `count` RGBA pixels at `pixels` become RGB pixels at its front; the
// last quarter of the values is left unread.
void packRgbaToRgb(float *pixels, std::size_t count);

// The `count` RGB pixels at the front of `pixels` (room for `count` RGBA
// pixels) become RGBA pixels with alpha 1.
void spreadRgbToRgba(float *pixels, std::size_t count);

} // namespace relay
