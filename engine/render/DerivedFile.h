#pragma once
// What every file the engine derives from a picture carries of it: the
// camera and shot facts of its Exif block, and for linear DNGs the colour
// description of white-balanced working-space samples and the source's XMP.

#include "io/ExifInfo.h"
#include "io/LinearDng.h"
#include "platform/Matrix3.h"

#include <QString>

#include <vector>

struct DecodedPicture;
struct RawMosaic;

// The Exif record of a picture's camera and shot facts. A lens without a
// model name is described by its focal range and widest apertures
// ("24.0-70.0 mm f/2.8"). Software and the second description stay empty.
ExifInfo exifInfoOf(const RawMosaic &meta);

// The DNG description of samples that are w applied to the picture's working
// RGB: the working space's matrix, w's image of white as the as-shot neutral,
// the camera's name, the source file's name and its XMP packet.
DngInfo derivedDngInfo(const DecodedPicture &picture, const Matrix3 &w, const QString &sourcePath);

// rgb (3 floats a pixel) replaced by w applied to it, negatives clamped to 0.
void applyWhiteBalanceMatrix(std::vector<float> &rgb, const Matrix3 &w);
