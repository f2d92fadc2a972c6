#pragma once
// The brightness and Lab colour of a mean BT.2020 colour, as colour-range
// masks compare them: brightness from the luminance at the given exposure,
// the colour at 18 % grey (so independent of exposure), faded near black.

#include <array>

std::array<float, 3> rangeLabOf(double r, double g, double b, double exposureEV);
