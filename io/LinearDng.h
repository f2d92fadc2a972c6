#pragma once
// Writes a finished, demosaiced picture as a linear DNG: three half-float
// samples per pixel (LinearRaw), its colour matrix and as-shot white, a JPEG
// preview and an RGB thumbnail, its XMP packet and the Exif and GPS directories.

#include "io/ExifInfo.h"
#include "platform/Matrix3.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

struct DngInfo {
    MatrixRows<float> colorMatrix{}; // XYZ (D65) to the samples' RGB, row order
    std::array<float, 3> asShotNeutral{1, 1, 1};
    QString cameraModel;
    QString sourceFileName;
    QByteArray xmp;
};

// Throws "cannot write %1: %2"; the inputs are checked before anything is
// written, and any older file at the path is left as it was on failure.
void writeLinearDng(const std::vector<float> &pixels, int width, int height, const DngInfo &dng,
                    const ExifInfo &exif, const QString &path);

// The sample stored for a linear value: clamped to 0..60000, non-finite as 0.
uint16_t dngHalfSample(float value);
