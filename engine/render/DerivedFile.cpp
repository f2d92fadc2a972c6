#include "engine/render/DerivedFile.h"

#include "platform/WorkerPool.h"
#include "raw/DecodedPicture.h"
#include "raw/WhiteBalance.h"
#include "readers/XmpPacket.h"

#include <QFileInfo>

#include <algorithm>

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

DngInfo derivedDngInfo(const DecodedPicture &picture, const Matrix3 &w, const QString &sourcePath)
{
    DngInfo dng;
    const Matrix3 &toWorking = workingFromXyz();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            dng.colorMatrix[std::size_t(row * 3 + column)] = at(toWorking, row, column);
    float neutral[3];
    for (int j = 0; j < 3; ++j)
        neutral[j] = at(w, j, 0) + at(w, j, 1) + at(w, j, 2);
    const float largest = std::max({neutral[0], neutral[1], neutral[2], 1e-6f});
    for (int j = 0; j < 3; ++j)
        dng.asShotNeutral[std::size_t(j)] = std::max(neutral[j] / largest, 1e-4f);
    dng.cameraModel = QString::fromStdString(picture.mosaic.make + " " + picture.mosaic.model).trimmed();
    dng.sourceFileName = QFileInfo(sourcePath).fileName();
    dng.xmp = xmp::readXmpPacket(sourcePath);
    return dng;
}

void applyWhiteBalanceMatrix(std::vector<float> &rgb, const Matrix3 &w)
{
    const int count = int(rgb.size() / 3);
    workers::forPieces(count, workers::poolSize() * 4, 0, [&](int first, int last) {
        for (std::size_t i = std::size_t(first); i < std::size_t(last); ++i) {
            const float in[3] = {rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
            for (int j = 0; j < 3; ++j) {
                const float v = at(w, j, 0) * in[0] + at(w, j, 1) * in[1] + at(w, j, 2) * in[2];
                rgb[i * 3 + std::size_t(j)] = v > 0 ? v : 0.0f;
            }
        }
    });
}
