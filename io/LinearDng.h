#pragma once
// Writes a finished, demosaiced picture as a linear DNG: three half-float
// samples per pixel (LinearRaw), its colour tags, a JPEG preview and an RGB
// thumbnail, its XMP packet and the Exif and GPS directories.

#include "io/ExifInfo.h"
#include "platform/Matrix3.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

// The colour tags are written as given, unscaled: a derived file carries its
// source's. Samples of 1.0 are the white: BlackLevel 0 and WhiteLevel 1.
struct DngInfo {
    MatrixRows<float> colorMatrix{}; // ColorMatrix1: XYZ to the samples' RGB, row order
    int illuminant = 21;             // CalibrationIlluminant1; below 0: not written
    std::optional<MatrixRows<float>> colorMatrix2;
    int illuminant2 = 0;
    std::optional<MatrixRows<float>> forwardMatrix1;
    std::optional<MatrixRows<float>> forwardMatrix2;
    // XYZ to the samples' RGB for the as-shot white, for the preview; the
    // first matrix when absent.
    std::optional<MatrixRows<float>> shotMatrix;
    std::array<float, 3> asShotNeutral{1, 1, 1};
    float baselineExposure = NAN; // written when finite
    QString cameraModel;          // UniqueCameraModel
    QString sourceFileName;
    QByteArray xmp;
    // What the preview and thumbnail show, upright; developed from the
    // samples when null.
    QImage shown;
};

// Throws "cannot write %1: %2"; the inputs are checked before anything is
// written, and any older file at the path is left as it was on failure.
void writeLinearDng(const std::vector<float> &pixels, int width, int height, const DngInfo &dng,
                    const ExifInfo &exif, const QString &path);

// The sample stored for a linear value: clamped to 0..60000, non-finite as 0.
uint16_t dngHalfSample(float value);
