#pragma once
// The sensor data of one RAW file as stored, with its colour filter layout,
// levels, camera colour and shot data. A plain value: copies copy the samples.

#include "platform/Matrix3.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A DNG calibrated under two lights: ColorMatrix1 and 2 (XYZ to camera RGB)
// with the temperatures of CalibrationIlluminant1 and 2. The matrix for a
// white between the lights lies between the two (raw/DualIlluminant.h).
struct DualIlluminant {
    Matrix3 matrix[2] = {identityMatrix(), identityMatrix()};
    float temperature[2] = {0.0f, 0.0f}; // kelvin; 0 where the file has one matrix

    bool present() const
    {
        return temperature[0] > 0.0f && temperature[1] > 0.0f && temperature[0] != temperature[1];
    }
};

struct RawMosaic {
    std::string decoder; // "rawspeed" or "libraw"
    std::string make;
    std::string model;
    // Make and model as the file itself writes them ("Canon EOS D30" where
    // the decoder says "EOS D30"), read while the file is at hand, for the
    // copies of its metadata; empty where the file has none of its own.
    std::string writtenMake;
    std::string writtenModel;
    std::string makerLook;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> samples; // width x height, as stored
    std::vector<float> linear;     // width x height x 3, normalised, for files without a mosaic
    int32_t patternSize = 2;
    int32_t pattern[6][6] = {{0, 1}, {1, 2}};
    float black[2][2] = {};
    float white = 0.0f;
    int32_t crop[4] = {};                                         // left, top, width, height
    // XYZ to camera RGB. The reader's one matrix; in a decoded picture's
    // record, the one for the white the picture was balanced for.
    Matrix3 cameraMatrix = identityMatrix();
    DualIlluminant dualIlluminant; // a DNG's two calibrations, when it has them
    // All three 0 where the file's as-shot white is damaged: "As shot" then
    // develops under the camera's daylight white.
    float asShotNeutral[3] = {1.0f, 1.0f, 1.0f};
    int32_t orientation = 1;
    std::string lensMake;
    std::string lens;
    float focalLength = 0.0f;
    float cropFactor = 0.0f;
    float iso = 0.0f;
    float exposureMidpointShift = NAN;
    int32_t developmentDynamicRange = -1;
    int32_t highlightTonePriority = -1;
    float baselineExposure = NAN;
    float shutter = 0.0f;
    float aperture = 0.0f;
    int32_t focal35 = 0;
    float minFocal = 0.0f;
    float maxFocal = 0.0f;
    float maxApertureAtMinFocal = 0.0f;
    float maxApertureAtMaxFocal = 0.0f;
    int64_t timestamp = 0;
    std::string artist;
    std::string description;
    bool hasGps = false;
    float latitude[3] = {};
    float longitude[3] = {};
    float altitude = 0.0f;
    char latitudeRef = 0;
    char longitudeRef = 0;
    char altitudeRef = 0;
    char gpsStatus = 0;

    // The record as camera and shot data: everything but the sample arrays.
    RawMosaic withoutSamples() const
    {
        RawMosaic copy;
        copy.decoder = decoder;
        copy.make = make;
        copy.model = model;
        copy.writtenMake = writtenMake;
        copy.writtenModel = writtenModel;
        copy.makerLook = makerLook;
        copy.width = width;
        copy.height = height;
        copy.patternSize = patternSize;
        std::copy(&pattern[0][0], &pattern[0][0] + 36, &copy.pattern[0][0]);
        std::copy(&black[0][0], &black[0][0] + 4, &copy.black[0][0]);
        copy.white = white;
        std::copy(crop, crop + 4, copy.crop);
        copy.cameraMatrix = cameraMatrix;
        copy.dualIlluminant = dualIlluminant;
        std::copy(asShotNeutral, asShotNeutral + 3, copy.asShotNeutral);
        copy.orientation = orientation;
        copy.lensMake = lensMake;
        copy.lens = lens;
        copy.focalLength = focalLength;
        copy.cropFactor = cropFactor;
        copy.iso = iso;
        copy.exposureMidpointShift = exposureMidpointShift;
        copy.developmentDynamicRange = developmentDynamicRange;
        copy.highlightTonePriority = highlightTonePriority;
        copy.baselineExposure = baselineExposure;
        copy.shutter = shutter;
        copy.aperture = aperture;
        copy.focal35 = focal35;
        copy.minFocal = minFocal;
        copy.maxFocal = maxFocal;
        copy.maxApertureAtMinFocal = maxApertureAtMinFocal;
        copy.maxApertureAtMaxFocal = maxApertureAtMaxFocal;
        copy.timestamp = timestamp;
        copy.artist = artist;
        copy.description = description;
        copy.hasGps = hasGps;
        std::copy(latitude, latitude + 3, copy.latitude);
        std::copy(longitude, longitude + 3, copy.longitude);
        copy.altitude = altitude;
        copy.latitudeRef = latitudeRef;
        copy.longitudeRef = longitudeRef;
        copy.altitudeRef = altitudeRef;
        copy.gpsStatus = gpsStatus;
        return copy;
    }
};
