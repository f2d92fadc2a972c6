#pragma once
// What a decode delivers: linear working-space RGBA floats with the facts of
// the file and of the decode. Stand-in record with its fields in their order,
// together with the small lens and noise models it carries.

#include "raw/RawMosaic.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct CameraColour;

// Lens distortion model (model 0 corrects nothing).
struct Distortion {
    int32_t model = 0;
    float k[4] = {};
    float radius = 1;
    float scale = 1;
    std::vector<float> profile;
    float profileStep = 1;
    std::vector<std::array<double, 6>> planes;
    double centre[2] = {};
    std::string source;
};

// The lens database's vignetting calibration (kind 0: none found).
struct VignettingCalibration {
    int32_t kind = 0;
    float k[3] = {};
    float scale = 1;
    std::string description;
};

// Lateral chromatic aberration measured on the mosaic.
struct LateralCa {
    double coefficients[4] = {}; // red, then blue
    int32_t edges[2] = {};
    bool measured = false;
};

// Signal-dependent noise: variance = a * signal + b.
struct Noise {
    double a = 0;
    double b = 0;
};

struct DecodedPicture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 4;
    std::vector<float> pixels;
    std::vector<float> second;
    RawMosaic mosaic;
    float gains[3] = {1, 1, 1};
    int32_t cropLeft = 0;
    int32_t cropTop = 0;
    int32_t cropWidth = 0;
    int32_t cropHeight = 0;
    float cameraToWorking[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool hasCameraColour = false;
    float balanceTemperature = 0;
    float balanceTint = 0;
    float asShotTemperature = 0;
    float asShotTint = 0;
    const CameraColour *cameraColour = nullptr;
    Distortion distortion;
    VignettingCalibration vignetting;
    LateralCa lateralCa;
    Noise noise[2]; // fine, then coarse
    bool aiDenoised = false;
};
