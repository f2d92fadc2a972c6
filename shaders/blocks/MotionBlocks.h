#pragma once
// Uniform blocks of the video frame kernels, member for member as the
// kernels declare them.

#include "shaders/blocks/GpuTypes.h"

// motion_grade.
struct MotionGradeBlock {
    float4 sizes;  // luma width, height, chroma width, height
    float4 chroma; // chroma / luma width, chroma / luma height, siting x, y
    float4 levels; // luma black, luma white, chroma zero, chroma span
    float4 coding; // divisor, kr, kb, 0
    int4 flags;    // full range, lattice size, mode (0 graded, 1 log footage), taps
    int4 flags2;   // Apple signal
};
static_assert(sizeof(MotionGradeBlock) == 96);

// motion_luma, motion_chroma.
struct MotionEncodeBlock {
    float4 coding; // 1 / display gamma, sRGB flag
    int4 chroma;   // horizontal shift, vertical shift
};
static_assert(sizeof(MotionEncodeBlock) == 32);
