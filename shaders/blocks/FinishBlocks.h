#pragma once
// Uniform blocks of the finishing kernels that the film setup does not carry
// itself, member for member as the kernels declare them.

#include "shaders/blocks/GpuTypes.h"

// apply_presence: vibrance and saturation in Oklab.
struct PresenceBlock {
    float4 amounts;                         // x vibrance, y saturation (each / 60), z and w unused
    float4 rgbToLMS0, rgbToLMS1, rgbToLMS2; // columns, working RGB to Oklab's LMS
    float4 lmsToRGB0, lmsToRGB1, lmsToRGB2; // columns of the inverse
};
static_assert(sizeof(PresenceBlock) == 112);

// apply_curves: x output encoding (2 gamma 1.8, else sRGB), y samples per
// curve, z 1 when a luma curve follows the three colour curves.
struct CurvesBlock {
    int4 modes;
};
static_assert(sizeof(CurvesBlock) == 16);

// scene_drag_gain: x drag amount, y grid width, z grid height.
struct DragBlock {
    float4 params;
};
static_assert(sizeof(DragBlock) == 16);
