#pragma once
// Named lights, Bradford adaptation and the white-balance matrices derived
// from them. Working space: linear BT.2020 with a D65 white.

#include "platform/Matrix3.h"
#include "raw/CameraColour.h"
#include "raw/ColourTemperature.h"
#include "raw/DecodeOptions.h"
#include "raw/DecodedPicture.h"
#include "raw/Float3.h"

#include <string>

struct Light {
    float x = 0.0f;
    float y = 0.0f;
    float temperature = 0.0f;
    float tint = 0.0f;
};

// BT.2020 XYZ to RGB, and its inverse.
const Matrix3 &workingFromXyz();
const Matrix3 &xyzFromWorking();
// The D65 white of the adaptations, XYZ (0.9504285, 1, 1.0889004).
float3 d65White();
// (x / y, 1, (1 - x - y) / y).
float3 xyzOfChromaticity(float x, float y);

Light namedLight(const std::string &name);
Light lightOfOptions(const DecodeOptions &options);
Matrix3 bradfordAdaptation(float3 from, float3 to);
Matrix3 whiteShiftMatrix(Chromaticity fromXy, Chromaticity toXy);
// The temperature and tint that make a picked neutral grey. For a DNG
// calibrated under two lights, without a camera colour entry, the neutral's
// white is read through the matrix for that white (raw/DualIlluminant.h);
// `xyzToCamera` serves a file with one matrix (an empty `dual`).
bool temperatureTintOfNeutral(float3 sample, const Matrix3 &cameraToWorking, float3 gains,
                              const CameraColour *cameraColour, const Matrix3 &xyzToCamera,
                              const DualIlluminant &dual, double *kelvin, double *tint);
