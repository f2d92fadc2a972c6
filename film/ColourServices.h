#pragma once
// Colour steps the film setup takes from the colour operations: the camera
// calibration matrix and the colour grading of a tone ramp.

#include "recipe/ColorRecords.h"

#include <array>
#include <cstddef>
#include <vector>

// Until the colour operations land, calibrationMatrix and gradeRamp are
// stand-ins that change nothing: a film setup whose recipe asks for either
// records these names in FilmSetup::skippedSteps. The names go with the
// stand-ins.
namespace skipped {
inline constexpr const char *colorGrading = "Color Grading";
inline constexpr const char *calibration = "Calibration";
} // namespace skipped

// A 3 x 3 matrix, column by column, that turns each primary about the grey
// axis and scales its saturation; the identity for a neutral calibration.
std::array<float, 9> calibrationMatrix(const Calibration &calibration);
// n RGB triples, entry i = i / (n - 1) in every channel.
std::vector<float> identityRamp(int n);
// Applies the grading wheels and the shadows tint to the first n triples.
void gradeRamp(float *rgbTriples, int n, const ColorGrade &grade, double shadowsTint);
