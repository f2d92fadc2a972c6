#pragma once
// The local mode's tone curve from the settings, and the local map made from
// a shifted log-luminance grid.

#include "ops/tone/DynRange.h"
#include "ops/tone/LocalLaplacian.h"

namespace dynrange {

// The log-luminance of an empty grid cell: the log2 of the 0.002 floor that
// every cell's mean is lifted by.
constexpr double kBlackLog = -8.965784;

// The p % point of the grid reduced by pyramidDown while its long side is
// over 48, at most three times.
float reducedPercentile(const FloatPlane &grid, double percent);

// The tone curve of the settings for a grid shifted by logOffset.
ToneCurve localCurve(const FloatPlane &grid, const Settings &settings, float logOffset);

// The map of a grid already shifted by exposureEV + 2.4739313.
Map localMapFromGrid(FloatPlane grid, const Settings &settings);

// exposureEV as the float shift of the grid; a non-finite exposure counts
// as 0.
float logOffsetOf(const Settings &settings);

} // namespace dynrange
