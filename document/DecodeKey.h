#pragma once
// What to decode: one picture file and every edit setting that changes the
// decoded linear picture. Stand-in record with the fields in their order;
// the Document fills it.

#include "recipe/FilmicHighlights.h"

#include <QString>
#include <string>

struct DecodeKey {
    QString path;
    std::string whiteBalance = "film";
    std::string light = "D55";
    double temperature = 5500;
    double tint = 0;
    int previewSize = 0;
    std::string cameraProfile;
    bool lensCorrection = true;
    bool removeChromaticAberration = false;
    int aiDenoise = 0;
    bool reportProgress = false;
    std::string highlights;
    bool pureToneMapper = false;
    std::string rawDemosaic;
    std::string lensProfile;
    bool noiseReduction = true;
    int colorNoise = 25;
    int luminanceNoise = 0;
    bool convertNegative = false;
    bool noFilm = false;
    filmichl::Settings filmic;

    bool operator==(const DecodeKey &) const = default;
};
