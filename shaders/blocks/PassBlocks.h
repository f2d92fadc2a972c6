#pragma once
// Uniform blocks of the effects chain and of the scatter and halation
// passes, member for member as the kernels declare them.

#include "shaders/blocks/GpuTypes.h"

// effects_bloom_select, effects_bloom_composite, effects_mix,
// effects_glow_select, effects_halation_select, effects_light_combine.
struct EffectBlock {
    float4 a;
    float4 b;
    int4 flags;
};
static_assert(sizeof(EffectBlock) == 48);

// effects_blur: x radius, y direction (0 across, 1 down).
// effects_reduce: x the factor k, y and z the source's width and height.
// effects_expand: x the factor k, y and z the small picture's width and height.
struct BlurBlock {
    int4 params;
};
static_assert(sizeof(BlurBlock) == 16);

// scatter_mix: per-channel share of the tail blur, and the mix amount in x.
struct ScatterBlock {
    float4 tailWeight;
    float4 amount;
};
static_assert(sizeof(ScatterBlock) == 32);

// accumulate_scaled: the ring's weight in x; reset.x = 1 for the first ring.
struct AccumulateBlock {
    float4 weight;
    int4 reset;
};
static_assert(sizeof(AccumulateBlock) == 32);

// halation_add: per-channel strength; renormalize.x keeps the exposure.
struct HalationBlock {
    float4 strength;
    int4 renormalize;
};
static_assert(sizeof(HalationBlock) == 32);
