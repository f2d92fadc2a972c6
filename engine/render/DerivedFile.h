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

// The decode's map from the camera's values (over the white level, before
// any gain) to its working RGB: its colour transform after its channel gains
// and its exposure gain.
Matrix3 workingFromCamera(const DecodedPicture &picture, const DecodeOptions &options);

// The colour of a derived DNG's samples. They are the camera's own RGB (the
// decode's colour transform undone), balanced for the camera's as-shot white
// so that a grey under it is equal in every channel, and scaled so that the
// matrix below keeps its scale when the writer normalises it. A reader
// developing them with that matrix and a neutral of 1 1 1 sees the scene as
// it sees the source's, under any white balance, and the as-shot decode of
// the file is the source's. A decode without an invertible camera transform
// keeps its balanced working RGB, described by the working space's matrix.
struct DerivedColour {
    Matrix3 fromWorking = identityMatrix(); // samples = fromWorking x the decode's working RGB
    MatrixRows<float> colorMatrix{};        // XYZ (D65) to the samples' RGB
};
DerivedColour derivedColourOf(const DecodedPicture &picture, const DecodeOptions &options);

// The DNG description of samples in `colour`: its matrix, a neutral of
// 1 1 1, the camera's name, the source file's name and its XMP packet.
DngInfo derivedDngInfo(const DecodedPicture &picture, const DerivedColour &colour, const QString &sourcePath);

// rgb (3 floats a pixel) replaced by m applied to it, negatives clamped to 0.
void applyColourMatrix(std::vector<float> &rgb, const Matrix3 &m);
