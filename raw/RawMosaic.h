#pragma once
// The file's camera and shot record as a decode carries it. Stand-in with the
// fields in their order; the RAW readers fill it.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct RawMosaic {
    std::string decoder;
    std::string make;
    std::string model;
    std::string makerLook;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> samples;
    std::vector<float> linear;
    int32_t patternSize = 2;
    int32_t pattern[6][6] = {{0, 1}, {1, 2}};
    float black[2][2] = {};
    float white = 0;
    int32_t crop[4] = {};
    float cameraMatrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // [row][column], XYZ to camera
    float asShotNeutral[3] = {1, 1, 1};
    int32_t orientation = 1;
    std::string lensMake;
    std::string lens;
    float focalLength = 0;
    float cropFactor = 0;
    float iso = 0;
    float exposureMidpointShift = NAN;
    int32_t developmentDynamicRange = -1;
    int32_t highlightTonePriority = -1;
    float baselineExposure = NAN;
    float shutter = 0;
    float aperture = 0;
    int32_t focal35 = 0;
    float minFocal = 0;
    float maxFocal = 0;
    float maxApertureAtMinFocal = 0;
    float maxApertureAtMaxFocal = 0;
    int64_t timestamp = 0;
    std::string artist;
    std::string description;
    bool hasGps = false;
    float latitude[3] = {};
    float longitude[3] = {};
    float altitude = 0;
    char latitudeRef = 0;
    char longitudeRef = 0;
    char altitudeRef = 0;
    char gpsStatus = 0;
};
