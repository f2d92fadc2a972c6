#pragma once
// The camera-matched colour of a picture as the engine keeps it: the colour
// operations' fitted curve and hue corrections, the colourfulness of the
// camera's JPEG, and the 20 floats a curve travels as (to the look and the
// ".match" side file).

#include "ops/colour/MatchedCurve.h"
#include "ops/colour/MatchedHues.h"

#include <QByteArray>

#include <array>
#include <future>
#include <optional>
#include <string>

// The refinement state of one match key: the colourfulness of the camera
// JPEG, the saturation factor now in use and the rounds run (4: settled).
struct MatchedChroma {
    double target = 0;
    float impliedSaturation = 0;
    int rounds = 0;
};

// The key of the matched-colour caches: the absolute path, followed by "|"
// and the tone mapper for "rtmatched2" and "rtmatched3".
std::string matchedColorKey(const std::string &path, const std::string &toneMapper);

// A curve as 20 floats: its 19 points, then its scale.
std::array<float, 20> matchedCurveFloats(const MatchedCurve &curve);
// The curve of 20 floats in that order.
MatchedCurve matchedCurveOf(const float (&floats)[20], bool valid);

// One fit of the camera's look to a picture, and how long its parts took.
struct CameraMatch {
    MatchedCurve curve;
    SaturationMatrix matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::optional<MatchedColor> hues; // rtmatched3's hue corrections
    double target = 0;                // the JPEG's chroma target; 0 without a curve
    int jpegWidth = 0, jpegHeight = 0;
    long long jpegMs = 0, curveMs = 0, colorMs = 0;
};

// A match asked for by RenderEngine::startCameraMatch: known already (fit not
// valid), or being fitted.
struct PendingCameraMatch {
    std::string key;
    std::string absolutePath;
    QByteArray sideKey; // of the ".match" side file, empty for none
    std::future<CameraMatch> fit;
    // Fitted beside a render, which writes the side file once it ends.
    bool beside = false;
};
