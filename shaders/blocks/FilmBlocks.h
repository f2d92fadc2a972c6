#pragma once
// Uniform blocks of the film, print and finishing kernels that the film setup
// carries, member for member as the kernels declare them (runs of 16-byte
// vectors, matrices as three columns with w = 0), so they upload without
// conversion and the kernels' C++ bodies read them as they are.

#include "shaders/blocks/GpuTypes.h"

#include <array>

// film_expose, digital_expose
struct FilmUniforms {
    float4 rgbToXYZ0, rgbToXYZ1, rgbToXYZ2;
    float4 scale; // 2^EV, polarizer, polarizer halo, 0
    int4 counts;  // tcLut size, black-and-white, gradients, 0
};

// digital_print
struct DigitalUniforms {
    float4 workingToOutput0, workingToOutput1, workingToOutput2;
    float4 tone;  // contrast slope, highlights, whites range, whites
    float4 tone2; // blacks, saturation, vibrance, local-contrast weight
    float4 gamut;
    int4 flags; // local map, gamut compression, tone model, model is 5
    float4 gamutRGBToLMS0, gamutRGBToLMS1, gamutRGBToLMS2;
    float4 gamutLMSToRGB0, gamutLMSToRGB1, gamutLMSToRGB2;
    float4 mapper;
    float4 spline0, spline1, spline2, spline3;
    float4 balance0, balance1, balance2;
    float4 tone3{0, 0.5f, 0, 0}; // lightness, blacks range, deepness, highlights intensity
    std::array<float4, 48> hueFix{};
    float4 hueFixOn;
    float4 tone4; // mid-highlights strength and steepness, 2^min(0, EV), pure2
    float4 tone5; // wide exposure, broad white, deepen highlights, highlights strength
};

// film_develop, couplers_amount, film_develop_couplers
struct DevelopUniforms {
    float4 axis;
    float4 gammaFactor;
    float4 densityMax;
    float4 couplers;
};

// print_and_scan
struct PrintUniforms {
    float4 xyzToRGB0, xyzToRGB1, xyzToRGB2;
    float4 exposureFactorMidgray;
    float4 preflashRaw;
    float4 exposure;
    float4 grades;
    float4 illuminantXYZ;
    float4 gamut;
    int4 flags;
    int4 flags2;
    float4 gamutRGBToLMS0, gamutRGBToLMS1, gamutRGBToLMS2;
    float4 gamutLMSToRGB0, gamutLMSToRGB1, gamutLMSToRGB2;
    float4 slide;
    float4 slideDyes0, slideDyes1, slideDyes2;
};

// apply_geometry
struct Shape {
    float4 columns; // a 2 x 2 matrix as two column pairs
    float4 offsetSize;
    int4 shaped;
};

// encode_display, histogram_rgb
struct Encode {
    int4 modes;
    float4 columns;
    float4 offsetSize;
    int4 shaped;
};

// apply_basic
struct Basic {
    float4 a;
    float4 b{0, 0.5f, 0, 0.5f};
    float4 c;
    float4 d;
};

// couplers_amount
struct Couplers {
    float4 matrix0, matrix1, matrix2;
};

static_assert(sizeof(FilmUniforms) == 80);
static_assert(sizeof(DigitalUniforms) == 1168);
static_assert(sizeof(DevelopUniforms) == 64);
static_assert(sizeof(PrintUniforms) == 336);
static_assert(sizeof(Shape) == 48);
static_assert(sizeof(Encode) == 64);
static_assert(sizeof(Basic) == 64);
static_assert(sizeof(Couplers) == 48);
