#pragma once
// The Calibration panel's turn and saturation of each camera primary as a
// 3 x 3 colour matrix that keeps white where it is.

#include "platform/Matrix3.h"
#include "recipe/ColorRecords.h"

// The matrix whose columns are the new red, green and blue primaries as
// (R, G, B): a colour (r, g, b) maps to r P_red + g P_green + b P_blue. The
// identity when the six hue and saturation values are 0 or the primaries
// cannot be balanced to white.
Matrix3 calibrationMatrix(const Calibration &calibration);
