#pragma once
// Measured colour data of cameras, read from the camera colour file: per camera
// a grid of camera-to-working transforms over temperature and tint, fixed
// lights, the levels and mosaic size they were measured with, and crops.

#include "platform/Matrix3.h"
#include "raw/Float3.h"

#include <map>
#include <string>
#include <vector>

struct CameraColour {
    struct Mode {
        int width = 0;
        int height = 0;
        int crop[4] = {}; // left, top, width, height
    };
    struct FixedLight {
        float temperature = 0.0f;
        float tint = 0.0f;
        Matrix3 transform = identityMatrix();
    };

    std::string make;
    std::string model;
    std::string decoder;
    float black = 0.0f;
    float white = 1.0f;
    int mosaicWidth = 0;
    int mosaicHeight = 0;
    std::vector<Mode> modes;
    std::vector<float> temperatures; // kelvin, ascending
    std::vector<float> tints;        // ascending
    std::vector<Matrix3> transforms; // temperature-major
    std::map<std::string, FixedLight> fixed;

    // The crop of the first mode measured on a mosaic of this size, or null.
    const int *cropForMosaic(int width, int height) const;
    Matrix3 transformAt(float kelvin, float tint) const;
    // Temperature and tint whose transform neutralises this camera RGB, and that
    // transform adjusted to map the neutral exactly to equal components.
    Matrix3 temperatureOfNeutral(const float neutral[3], float *kelvin, float *tint) const;
};

using CameraColourTable = std::map<std::string, CameraColour>;

// The table of a file, read once per path for the process's life. Throws
// std::runtime_error when the file is not a valid camera colour file (again on
// every later request for that path).
const CameraColourTable &cameraColours(const std::string &path);
const CameraColour *findCameraColour(const CameraColourTable &table, const std::string &make,
                                     const std::string &model);
// The camera RGB that a transform turns into equal working components,
// largest component 1.
float3 neutralOfTransform(const Matrix3 &transform);
