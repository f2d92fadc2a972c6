#pragma once
// The planes one defringe worker reuses from band to band, so that its memory
// is taken once per call instead of once per band.

#include "engine/detail/PlaneFilters.h"
#include "recipe/DetailRecords.h"

#include <vector>

struct DefringeWork {
    Unset<float> band; // new rows, RGBA
    // Fringe removal; the edge clean-up, which runs after it, reuses hi, lo
    // and keep for its level, minimum and maximum.
    Unset<float> hi, lo, keep, ratio[3];
    PlaneScratch scratch;
};

// The edge clean-up of one band with the worker's planes.
void cleanEdges(const Defringe &defringe, const float *buffer, int width, int rows, int bandFirst,
                int bandRows, int longSide, float *band, DefringeWork &work);
