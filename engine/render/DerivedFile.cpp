#include "engine/render/DerivedFile.h"

#include "platform/WorkerPool.h"
#include "raw/DecodedPicture.h"
#include "raw/WhiteBalance.h"
#include "readers/XmpPacket.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

QString lensTextOf(const RawMosaic &m)
{
    QString text;
    if (!(m.minFocal > 0))
        return text;
    text = QString::number(double(m.minFocal), 'f', 1);
    if (m.maxFocal > m.minFocal)
        text += QLatin1Char('-') + QString::number(double(m.maxFocal), 'f', 1);
    text += QStringLiteral(" mm");
    if (m.maxApertureAtMinFocal > 0) {
        text += QStringLiteral(" f/") + QString::number(double(m.maxApertureAtMinFocal), 'f', 1);
        if (m.maxApertureAtMaxFocal > m.maxApertureAtMinFocal)
            text += QLatin1Char('-') + QString::number(double(m.maxApertureAtMaxFocal), 'f', 1);
    }
    return text;
}

} // namespace

ExifInfo exifInfoOf(const RawMosaic &m)
{
    ExifInfo e;
    e.make = QString::fromStdString(m.make);
    e.model = QString::fromStdString(m.model);
    e.lensMake = QString::fromStdString(m.lensMake);
    e.lensModel = QString::fromStdString(m.lens);
    if (e.lensModel.isEmpty())
        e.lensModel = lensTextOf(m);
    e.artist = QString::fromStdString(m.artist);
    e.description = QString::fromStdString(m.description);
    e.exposureTime = m.shutter;
    e.fNumber = m.aperture;
    e.focalLength = m.focalLength;
    e.iso = std::int32_t(std::lround(m.iso));
    e.focalLength35mm = m.focal35;
    e.captureTime = m.timestamp;
    if (m.hasGps) {
        e.hasGps = 1;
        for (int i = 0; i < 3; ++i) {
            e.latitude[i] = m.latitude[i];
            e.longitude[i] = m.longitude[i];
        }
        e.altitude = m.altitude;
        e.latitudeRef = m.latitudeRef ? m.latitudeRef : 'N';
        e.longitudeRef = m.longitudeRef ? m.longitudeRef : 'E';
        e.altitudeRef = std::uint8_t(m.altitudeRef);
        e.gpsStatus = m.gpsStatus ? m.gpsStatus : 'A';
    }
    return e;
}

Matrix3 workingFromCamera(const DecodedPicture &picture, const DecodeOptions &options)
{
    // As the decode plan does: the exposure gain only without a camera
    // colour entry, and no colour transform at all for camera RGB.
    const Matrix3 gains = diagonalMatrix(picture.gains[0], picture.gains[1], picture.gains[2]);
    if (options.cameraRgb)
        return gains;
    const float gain = picture.hasCameraColour ? 1.0f : std::pow(2.0f, options.exposureBias);
    return scaled(picture.cameraToWorking * gains, gain);
}

DerivedColour derivedColourOf(const DecodedPicture &picture, const DecodeOptions &options)
{
    DerivedColour colour;
    const Matrix3 &workingMatrix = workingFromXyz();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            colour.colorMatrix[std::size_t(row * 3 + column)] = at(workingMatrix, row, column);

    const Matrix3 toWorking = workingFromCamera(picture, options);
    const Matrix3 &xyzToCamera = picture.mosaic.cameraMatrix;
    if (!isInvertible(toWorking) || !isInvertible(xyzToCamera))
        return colour;
    const Matrix3 toCamera = inverse(toWorking);
    // The camera's as-shot white, so that the file's "As shot" is the
    // source's whatever white the decode balanced for; a neutral the decode
    // itself would not use gives way to that white.
    const float *shot = picture.mosaic.asShotNeutral;
    float3 white{shot[0], shot[1], shot[2]};
    const float lowest = std::min({white.r, white.g, white.b}),
                highest = std::max({white.r, white.g, white.b});
    if (!(lowest > 0.0f && lowest >= 0.05f * highest))
        white = toCamera * float3{1.0f, 1.0f, 1.0f};
    if (!(white.r > 0.0f && white.g > 0.0f && white.b > 0.0f) || !std::isfinite(white.r + white.g + white.b))
        return colour;
    const Matrix3 balance = diagonalMatrix(1.0f / white.r, 1.0f / white.g, 1.0f / white.b);
    const Matrix3 matrix = balance * xyzToCamera;
    // The writer scales the matrix so that its brightest response to D65 is
    // 1; the samples take the same scale, or a reader would brighten them.
    const float3 d65 = matrix * float3{0.95047f, 1.0f, 1.08883f};
    const float largest = std::max({d65.r, d65.g, d65.b});
    if (!(largest > 0.0f) || !std::isfinite(largest))
        return colour;
    colour.fromWorking = scaled(balance * toCamera, 1.0f / largest);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            colour.colorMatrix[std::size_t(row * 3 + column)] = at(matrix, row, column) / largest;
    return colour;
}

DngInfo derivedDngInfo(const DecodedPicture &picture, const DerivedColour &colour, const QString &sourcePath)
{
    DngInfo dng;
    dng.colorMatrix = colour.colorMatrix;
    dng.asShotNeutral = {1.0f, 1.0f, 1.0f};
    dng.cameraModel = QString::fromStdString(picture.mosaic.make + " " + picture.mosaic.model).trimmed();
    dng.sourceFileName = QFileInfo(sourcePath).fileName();
    dng.xmp = xmp::readXmpPacket(sourcePath);
    return dng;
}

void applyColourMatrix(std::vector<float> &rgb, const Matrix3 &m)
{
    const int count = int(rgb.size() / 3);
    workers::forPieces(count, workers::poolSize() * 4, 0, [&](int first, int last) {
        for (std::size_t i = std::size_t(first); i < std::size_t(last); ++i) {
            const float in[3] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
            for (int j = 0; j < 3; ++j) {
                const float v = at(m, j, 0) * in[0] + at(m, j, 1) * in[1] + at(m, j, 2) * in[2];
                rgb[i * 3 + std::size_t(j)] = v > 0 ? v : 0.0f;
            }
        }
    });
}
