#pragma once
// Matched camera hues: per hue and chroma level, how the camera's JPEG
// changes Oklab chroma, hue angle and lightness against the RAW rendering,
// learnt cell by cell on aligned coarse grids of the two pictures, as a table
// of 4 chroma rows x 16 hue bins; later renders refine it.

#include "ops/colour/MatchedCurve.h"

#include <QImage>

#include <array>
#include <vector>

struct HueCorrection {
    float chromaGain = 1;
    float hueShift = 0; // radians added to the Oklab hue angle
    float lightnessGain = 1;

    bool operator==(const HueCorrection &) const = default;
};

using HueTable = std::array<HueCorrection, 64>; // entry = chroma row * 16 + hue bin

struct MatchedColor {
    bool valid = false;
    HueTable table{};
    int gridWidth = 0;
    int gridHeight = 0;
    std::vector<float> renderLab; // rows x 128 x 3, the rendering's cells
    std::vector<float> jpegLab;   // the JPEG's cells moved onto the rendering's grid
    std::vector<float> weights;   // per cell; 0: not used
};

// Per-bin sums of the weighted cells of one or more chroma rows.
struct HueBinSums {
    double weight = 0, current = 0, camera = 0, currentL = 0, cameraL = 0, cosine = 0, sine = 0;
};

struct HueBinResult {
    std::array<float, 16> gain{}, hue{}, lightness{};
};

MatchedColor fitMatchedHues(const float *rgba, int width, int height, const QImage &cameraJpeg,
                            const MatchedCurve &curve);
// One refinement round against a rendered display picture: the largest
// change of the round, or -1 when it cannot run.
double refineMatchedHues(MatchedColor &color, const QImage &display, double aspect, bool refineLightness);
// Mean Oklab of each cell of the picture cropped to the aspect ratio about
// its centre; middle: the middle one of each cell's three mean byte values.
void oklabGrid(const QImage &picture, double aspect, int columns, int rows, std::vector<float> &lab,
               std::vector<float> *middle = nullptr);
void solveHueCorrections(HueTable &table, const MatchedColor &color, const std::vector<float> &currentLab,
                         bool &ok);
HueBinResult shrinkHueBins(const std::array<HueBinSums, 16> &sums, double lambda, const HueBinResult &prior);
void constrainHueTable(MatchedColor &color);
