#pragma once
// The camera matrix for a white, from a DNG calibrated under two lights: its
// two matrices weighted by inverse temperature between the lights, the
// nearer light's alone outside them. The white of a camera neutral is found
// by iterating: the neutral's temperature through the matrix of the white
// found so far, until that temperature settles.

#include "picture/RawMosaic.h"
#include "platform/Matrix3.h"
#include "raw/ColourTemperature.h"
#include "raw/Float3.h"

struct CameraWhite {
    bool found = false;
    double temperature = 0.0; // kelvin
    double tint = 0.0;
    Chromaticity xy{};
    Matrix3 matrix = identityMatrix(); // XYZ to camera RGB for this white
};

// The XYZ-to-camera matrix for a white of this temperature: `single` when
// the file has one matrix.
Matrix3 cameraMatrixAt(const DualIlluminant &dual, const Matrix3 &single, double kelvin);

// The white whose camera RGB is `neutral`, with the matrix it was read
// through. Not found when that matrix cannot be inverted or takes the
// neutral to no colour (X + Y + Z not above 0).
CameraWhite whiteOfNeutral(const DualIlluminant &dual, const Matrix3 &single, float3 neutral);
