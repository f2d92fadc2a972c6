#pragma once
// The halation's per-channel strength and ring weights, worked out on the
// CPU from the film setup before the passes are recorded.

#include "film/FilmSetup.h"

#include <array>
#include <vector>

// The stock's halation colour, its saturation and hue turned by the recipe,
// times the recipe's halation amount.
std::array<double, 3> halationStrengthOf(const FilmSetup &setup);

// One weight per ring (at least one ring), each decay times the one before,
// together summing to 1 when their sum is above 0.
std::vector<double> halationRingWeights(int bounces, float decay);
