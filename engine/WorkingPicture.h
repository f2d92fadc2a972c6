#pragma once
// The picture the engine has loaded: its working pixels (perspective
// applied), the pristine copy they are warped from, and the facts of its
// decode that later steps read.

#include "engine/scene/SceneOperations.h"
#include "picture/FloatImage.h"
#include "picture/RawMosaic.h"
#include "platform/Matrix3.h"
#include "raw/CameraColour.h"

#include <QString>

#include <string>
#include <vector>

// The colour facts of the decode that the white-balance tools read.
struct ColourFacts {
    double asShotTemperature = 0;
    double asShotTint = 0;
    Matrix3 cameraToWorking = identityMatrix();
    Matrix3 xyzToCamera = identityMatrix();
    DualIlluminant dualIlluminant; // a DNG's two calibrations, which the picker reads through
    float gains[3] = {1, 1, 1};
    const CameraColour *cameraColour = nullptr;
};

struct WorkingPicture {
    std::string path;
    // What the latest step has to tell the user; load hands it on.
    QString notice;
    FloatImage source;
    FloatImage pristine;
    sceneops::Perspective appliedPerspective;
    double focal35 = 0;
    std::string fileName;
    int pictureNumber = 0;
    int sensorLongSide = 0;
    ColourFacts colourFacts;
    lens::Vignetting vignetting;
    bool vignettingPresent = false;
};
