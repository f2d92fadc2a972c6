#pragma once
// Uniform blocks of the grain and blur kernels, member for member as the
// kernels declare them.

#include "shaders/blocks/GpuTypes.h"

// film_grain_layer
struct GrainLayerBlock {
    float4 tableTop; // xyz: density of the last granularity sample per channel
    float4 scale;    // pixel pitch squared, grain scale squared, amount, tone
    uint4 ids;       // seed, monochrome, layer, samples per channel
    uint4 origin;    // pixel origin in the whole picture, positive stock, 0
};
static_assert(sizeof(GrainLayerBlock) == 64);

// grain_convolve, grain_convolve_add: radius, direction (0 across, else
// down), reset (take the clean base instead of adding), 0.
struct ConvolveBlock {
    int4 params;
};
static_assert(sizeof(ConvolveBlock) == 16);
