#pragma once
// The camera and shot facts of one written file, as its Exif block carries them.

#include <QString>

#include <cstdint>

struct ExifInfo {
    QString make;
    QString model;
    QString lensMake;
    QString lensModel;
    QString artist;
    QString description;
    QString software;        // empty stands for the product name
    QString userComment;     // also stands in for an empty description
    double exposureTime = 0; // seconds; 0 or less: absent
    double fNumber = 0;
    double focalLength = 0;
    int32_t iso = 0;
    int32_t focalLength35mm = 0;
    int64_t captureTime = 0; // seconds since 1970 UTC; 0 or less: absent
    int32_t dpi = 0;         // 0 or less: not given
    uint8_t hasGps = 0;
    double latitude[3] = {}; // degrees, minutes, seconds
    double longitude[3] = {};
    double altitude = 0; // metres; altitudeRef says above or below
    char latitudeRef = 'N';
    char longitudeRef = 'E';
    uint8_t altitudeRef = 0;
    char gpsStatus = 'A';
};
