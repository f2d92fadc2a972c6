#pragma once
// What every file the engine derives from a picture carries of it: the
// camera and shot facts of its Exif block, and for linear DNGs the colour of
// their samples, its description and the source's XMP.

#include "io/ExifInfo.h"
#include "io/LinearDng.h"
#include "platform/Matrix3.h"
#include "raw/DecodeOptions.h"

#include <QString>

#include <vector>

struct DecodedPicture;
struct RawMosaic;

// The Exif record of a picture's camera and shot facts. A lens without a
// model name is described by its focal range and widest apertures
// ("24.0-70.0 mm f/2.8"). Software and the second description stay empty.
ExifInfo exifInfoOf(const RawMosaic &meta);

// The shot facts of a file derived from sourcePath: those of exifInfoOf,
// but a TIFF-based source's camera names only as it writes them, none where
// it has none (the decoders name such a camera by guess).
ExifInfo derivedExifInfo(const RawMosaic &meta, const QString &sourcePath);

// The decode's map from the camera's values (over the white level, before
// any gain) to its working RGB: its colour transform after its channel gains
// and its exposure gain.
Matrix3 workingFromCamera(const DecodedPicture &picture, const DecodeOptions &options);

// The samples of a derived DNG: the source camera's own RGB at the source's
// scale (a value of 1 is the camera's clip), the decode's colour transform
// undone. A decode without an invertible transform keeps its working RGB.
Matrix3 cameraFromWorking(const DecodedPicture &picture, const DecodeOptions &options);

// The DNG description of a derived file: the source's colour tags as the
// source has them (a DNG's own ColorMatrix1/2, CalibrationIlluminant1/2,
// ForwardMatrix1/2, AsShotNeutral, BaselineExposure and UniqueCameraModel;
// the reader's matrix and white for other files), the source file's name,
// its XMP packet and the preview Halvex matches the source's development to. A picture kept in working RGB is described by the
// working space's matrix and a neutral of 1 1 1.
DngInfo derivedDngInfo(const DecodedPicture &picture, const DecodeOptions &options,
                       const QString &sourcePath);

// The camera's clip in the decode's camera values: 1, or 2^x for a DNG whose
// reader folded its BaselineExposure x into the samples (float LinearRaw,
// such as an HDR merge written by this program).
float recordedWhiteOf(const DecodedPicture &picture, const QString &sourcePath);

// Writes only what was recorded: camera samples above `recorded` (highlights
// the decode rebuilt, not data) are clipped to it, then all are divided by
// it so that the file's white of 1 is the recorded white; the division is
// carried in the DNG's BaselineExposure, which keeps the level.
void fitToRecordedWhite(std::vector<float> &rgb, DngInfo &dng, float recorded);

// rgb (3 floats a pixel) replaced by m applied to it, negatives clamped to 0.
void applyColourMatrix(std::vector<float> &rgb, const Matrix3 &m);
