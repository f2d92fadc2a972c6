#pragma once
// Reading an 8-bit camera picture (the camera's JPEG or a rendered display
// picture) for the matched-colour fits: sRGB decoding and Oklab from linear
// sRGB or BT.2020.

#include <QImage>

#include <array>

namespace camerapicture {

// The picture as 8-bit RGB, three bytes per pixel.
QImage asRgb8(const QImage &picture);
// The sRGB decoding of every byte value.
const std::array<float, 256> &decodeTable();
// Oklab of a linear sRGB colour (cube roots of values clamped to 0).
std::array<float, 3> oklabFromSrgb(float r, float g, float b);
// Oklab of a linear BT.2020 colour (cube roots of values clamped to 0).
std::array<float, 3> oklabFromRec2020(float r, float g, float b);

} // namespace camerapicture
