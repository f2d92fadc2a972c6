#pragma once
// The picture's log-luminance grid of the local mode.

#include "ops/tone/DynRange.h"

namespace dynrange {

// log2(mean luminance + 0.002) of each cell of a grid of at most 800 cells on
// the long side (one cell per pixel for smaller pictures).
FloatPlane localGridOf(const float *rgba, int width, int height);

// Box-mean radius of the local path for a picture of that size.
int localRadius(int width, int height);

} // namespace dynrange
