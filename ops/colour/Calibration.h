#pragma once
// The Calibration panel's turn and saturation of each camera primary as a
// 3 x 3 colour matrix that keeps white where it is.

#include "recipe/ColorRecords.h"

#include <array>

// Nine floats, three triples: the new red, green and blue primaries as
// (R, G, B). A colour (r, g, b) maps to r P_red + g P_green + b P_blue, so the
// array is also the matrix kept column by column (platform/Matrix3.h). The
// identity when the six hue and saturation values are 0 or the primaries
// cannot be balanced to white.
std::array<float, 9> calibrationMatrix(const Calibration &calibration);
