#pragma once
// What to decode: one picture file and every edit setting that changes the
// decoded linear picture. The Document fills it; the render engine makes the
// DecodeOptions of a decode from it, and its hash keys the quick-preview
// cache. Fields that DecodeOptions also has carry the same names.

#include "recipe/FilmicHighlights.h"

#include <QString>
#include <string>

struct DecodeKey {
    QString path;
    std::string whiteBalance = "film";
    std::string filmLight = "D55";
    double temperature = 5500;
    double tint = 0;
    int previewSize = 0;
    std::string cameraProfile;
    bool lensCorrection = true;
    bool removeChromaticAberration = false;
    int aiDenoise = 0;
    bool reportProgress = false;
    std::string highlights;
    bool plainToneMapper = false;
    std::string demosaic;
    std::string lensProfile;
    bool noiseReduction = true;
    int colorNoise = 25;
    int luminanceNoise = 0;
    bool convertNegative = false;
    bool noFilm = false;
    filmichl::Settings filmic;

    bool operator==(const DecodeKey &) const = default;
};
