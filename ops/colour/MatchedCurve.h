#pragma once
// Matching a RAW rendering to the camera's own JPEG: a tone curve that maps
// the rendering's luminance distribution onto the JPEG's, and a saturation
// factor that gives the rendering, after the curve, the JPEG's colourfulness.
// Every fit runs on the calling thread and keeps no state.

#include "platform/Matrix3.h"

#include <QImage>

#include <array>
#include <optional>
#include <vector>

struct MatchedCurve {
    // Gamma-encoded outputs at the inputs i * scale / 18; non-decreasing,
    // points[0] = 0.
    std::array<float, 19> points{};
    float scale = 1; // gamma-encoded rendering luminance mapped to points[18]
    bool valid = false;
};

// The render engine's per-picture state of the saturation refinement.
struct MatchedSaturation {
    double target = 0;    // the JPEG's chroma target, 0 while not measured
    float saturation = 1; // current factor
    int round = 0;        // 0 after a fit, 4 when finished
};

using SaturationMatrix = MatrixRows<float>;

// What the fits need of the camera's picture alone, measured once: the
// picture can be read and measured while the RAW is still decoding, leaving
// only the rendering's side for after the decode. Never changed by a fit.
struct PreparedCameraJpeg {
    QImage rgb;                             // 8-bit RGB; null when there is no picture
    std::vector<float> luminance;           // gamma-encoded, ascending; empty when too small
    std::optional<double> saturationTarget; // its BT.2020 chroma; none when unmeasurable
    double chromaTarget = 0;                // jpegChromaTarget of the picture
};
PreparedCameraJpeg prepareCameraJpeg(const QImage &cameraJpeg);

// rgba: the rendering, linear BT.2020, four floats per pixel. The QImage
// forms prepare the camera picture first.
MatchedCurve fitMatchedCurve(const float *rgba, int width, int height, const PreparedCameraJpeg &camera);
MatchedCurve fitMatchedCurve(const float *rgba, int width, int height, const QImage &cameraJpeg);
SaturationMatrix fitMatchedMatrix(const float *rgba, int width, int height, const PreparedCameraJpeg &camera,
                                  const MatchedCurve &curve);
SaturationMatrix fitMatchedMatrix(const float *rgba, int width, int height, const QImage &cameraJpeg,
                                  const MatchedCurve &curve);
// P60 + P75 + P90 of the Oklab chroma of the picture's mid-lightness samples;
// 0 when it cannot be measured.
double jpegChromaTarget(const QImage &picture);
// s I + (1 - s) (ones) (0.2627, 0.678, 0.0593).
SaturationMatrix saturationMatrix(float s);
// Linear interpolation at q (0..1) of an ascending vector.
float sortedQuantile(const std::vector<float> &sorted, double q);

// The curve at a linear value, as a linear value.
float evaluateMatchedCurve(const MatchedCurve &curve, float linear);
// A colour through the curve: the largest and smallest channels through the
// curve, the middle one kept at its relative place between them.
std::array<float, 3> mapThroughCurve(const MatchedCurve &curve, std::array<float, 3> rgb);
