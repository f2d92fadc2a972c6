#pragma once
// The Color Grading panel's wheels and the shadows tint as three per-channel
// tone curves. A curves vector holds three planes of n floats: red, green,
// blue; entry i of a plane is the output for the input i / (n - 1).

#include "recipe/ColorRecords.h"

#include <array>
#include <vector>

// Three planes whose entries are i / (n - 1); empty for n = 0.
std::vector<float> identityRamp(unsigned n);
// Bends every entry of the three planes by the wheels, balance, blending and
// shadows tint; does nothing when n < 2 or the vector holds fewer than 3n.
void gradeRamp(std::vector<float> &curves, int n, const ColorGrade &grade, double shadowsTint);
// One wheel as an RGB offset: its colour without its own brightness, up to
// 0.18, plus up to +-0.15 of brightness.
std::array<float, 3> gradeWheelOffset(const GradeWheel &wheel);
