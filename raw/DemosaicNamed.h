#pragma once
// CPU demosaics chosen by name for 2x2 colour filter mosaics: "rcd" and
// "amaze". The output is in the mosaic's own units.

#include "platform/UnsetBuffer.h"

#include <string_view>

// name must be exactly "rcd" or "amaze"; patternSize must be 2 (only
// pattern[0..1][0..1] is read: 0 red, 1 green, 2 blue); both sides at least 64.
// mosaic holds at least width x height floats, row-major. clipLevel (mosaic
// units) is where samples count as clipped (used by "amaze").
// On success out holds width x height pixels `stride` floats apart, RGBA
// (alpha 1) for 4 or RGB for 3, and the answer is true. A refused request
// (a stride other than 3 or 4 too) answers false and leaves out untouched; a
// failure while working (out of memory, a worker's error) throws and leaves
// out untouched.
bool demosaicNamed(std::string_view name, const float *mosaic, int width, int height, const int pattern[6][6],
                   int patternSize, float clipLevel, unset::Buffer<float> &out, int stride = 4);

// Margin by which the print-window renderer widens each window, from the long
// side of the full-size picture: max(3, round(longSide * 0.0015) + 2).
int marginForLongSide(int longSide);
