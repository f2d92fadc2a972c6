#include "engine/render/DerivedFile.h"

#include "platform/WorkerPool.h"
#include "raw/DecodedPicture.h"
#include "raw/WhiteBalance.h"
#include "raw/dng/DngImage.h"
#include "readers/CameraNames.h"
#include "readers/EmbeddedPreview.h"
#include "readers/XmpPacket.h"
#include "tiff/ByteSource.h"
#include "tiff/TiffFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <optional>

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
    // The camera's names as the file writes them: the decoders shorten them
    // for their camera tables.
    e.make = QString::fromStdString(m.writtenMake.empty() ? m.make : m.writtenMake);
    e.model = QString::fromStdString(m.writtenModel.empty() ? m.model : m.writtenModel);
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

ExifInfo derivedExifInfo(const RawMosaic &meta, const QString &sourcePath)
{
    ExifInfo e = exifInfoOf(meta);
    const tiff::FileSource source(QFile::encodeName(sourcePath).toStdString());
    if (tiff::TiffFile(source).valid()) {
        const cameranames::Written written = cameranames::asWritten(sourcePath);
        e.make = written.make;
        e.model = written.model;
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

namespace {

MatrixRows<float> rowsOf(const Matrix3 &m)
{
    MatrixRows<float> rows{};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            rows[std::size_t(row * 3 + column)] = at(m, row, column);
    return rows;
}

// A matrix tag the decode would take: nine numbers (no x/0) with an inverse.
std::optional<MatrixRows<float>> matrixTag(const tiff::TiffFile &file, std::uint16_t tag)
{
    const std::vector<double> values = matrixValuesOf(file, tag);
    if (values.size() != 9 ||
        !std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }))
        return std::nullopt;
    MatrixRows<float> rows{};
    std::transform(values.begin(), values.end(), rows.begin(), [](double v) { return floatOf(v); });
    if (!isInvertible(matrixFromRows(rows)))
        return std::nullopt;
    return rows;
}

// A DNG source's own colour tags, as far as its decode takes them: both
// calibrations where it develops between them, else the one matrix it uses
// (the D65 one first, as the decode chooses) with its light and forward
// matrix. False for any other file, or one whose matrices all fail.
bool takeDngColourTags(const QString &sourcePath, DngInfo &dng)
{
    const tiff::FileSource source(QFile::encodeName(sourcePath).toStdString());
    const tiff::TiffFile file(source);
    if (!file.valid() || file.directories().empty())
        return false;
    const tiff::TiffFile::Directory &d = file.directories().front();
    if (!d.count(50706))
        return false;
    const std::optional<MatrixRows<float>> first = matrixTag(file, 50721), second = matrixTag(file, 50722);
    if (!first && !second)
        return false;
    const int illuminant1 = d.count(50778) ? int(file.integer(d, 50778, 0)) : -1;
    const int illuminant2 = d.count(50779) ? int(file.integer(d, 50779, 0)) : -1;
    DualIlluminant dual;
    if (first && second && dngDualIlluminant(file, dual)) {
        dng.colorMatrix = *first;
        dng.illuminant = illuminant1;
        dng.colorMatrix2 = second;
        dng.illuminant2 = illuminant2;
        dng.forwardMatrix1 = matrixTag(file, 50964);
        dng.forwardMatrix2 = matrixTag(file, 50965);
    } else {
        const bool useSecond = !first || (second && illuminant2 == 21);
        dng.colorMatrix = useSecond ? *second : *first;
        dng.illuminant = useSecond ? illuminant2 : illuminant1;
        dng.colorMatrix2.reset();
        dng.forwardMatrix1 = matrixTag(file, useSecond ? 50965 : 50964);
        dng.forwardMatrix2.reset();
    }
    const std::string unique = file.text(d, 50708);
    if (!unique.empty())
        dng.cameraModel = QString::fromStdString(unique).trimmed();
    return true;
}

} // namespace

Matrix3 cameraFromWorking(const DecodedPicture &picture, const DecodeOptions &options)
{
    const Matrix3 toWorking = workingFromCamera(picture, options);
    if (!isInvertible(toWorking) || !isInvertible(picture.mosaic.cameraMatrix))
        return identityMatrix();
    return inverse(toWorking);
}

DngInfo derivedDngInfo(const DecodedPicture &picture, const DecodeOptions &options, const QString &sourcePath)
{
    DngInfo dng;
    const RawMosaic &m = picture.mosaic;
    dng.cameraModel = QString::fromStdString(m.make + " " + m.model).trimmed();
    dng.sourceFileName = QFileInfo(sourcePath).fileName();
    dng.xmp = xmp::readXmpPacket(sourcePath);
    // RAW Edit develops a picture to look like its camera's preview (or,
    // where it has none, LibRaw's development of it): the derived file shows
    // the source's, so that it opens as its source does.
    dng.shown = thumbs::embeddedPreview(sourcePath, 1600);
    const Matrix3 toWorking = workingFromCamera(picture, options);
    if (!isInvertible(toWorking) || !isInvertible(m.cameraMatrix)) {
        // No camera's colour: the samples are this program's working RGB,
        // and the file says so rather than naming the camera.
        dng.colorMatrix = rowsOf(workingFromXyz());
        dng.cameraModel = QStringLiteral("Halvex linear BT.2020 RGB");
        return dng;
    }
    // The matrix the decode used for the shot's white (between a DNG's two)
    // develops the preview; the file keeps the source's own tags.
    dng.colorMatrix = rowsOf(m.cameraMatrix);
    dng.shotMatrix = dng.colorMatrix;
    takeDngColourTags(sourcePath, dng);
    dng.asShotNeutral = {m.asShotNeutral[0], m.asShotNeutral[1], m.asShotNeutral[2]};
    if (!(std::min({m.asShotNeutral[0], m.asShotNeutral[1], m.asShotNeutral[2]}) > 0.0f) ||
        !std::isfinite(m.asShotNeutral[0] + m.asShotNeutral[1] + m.asShotNeutral[2])) {
        // A white the decode would not use gives way to the one it balanced for.
        const float3 white = inverse(toWorking) * float3{1.0f, 1.0f, 1.0f};
        dng.asShotNeutral = {white.r, white.g, white.b};
    }
    dng.baselineExposure = m.baselineExposure;
    return dng;
}

float recordedWhiteOf(const DecodedPicture &picture, const QString &sourcePath)
{
    const tiff::FileSource source(QFile::encodeName(sourcePath).toStdString());
    const tiff::TiffFile file(source);
    if (!file.valid() || file.directories().empty())
        return 1.0f;
    const tiff::TiffFile::Directory &d = file.directories().front();
    if (!d.count(50706) || !d.count(50730))
        return 1.0f;
    const std::vector<double> tag = file.reals(d, 50730, 1);
    const float decoded = picture.mosaic.baselineExposure;
    if (tag.empty() || !std::isfinite(tag.front()) || !std::isfinite(decoded))
        return 1.0f;
    // The reader keeps what it did not fold; the rest lies in the samples.
    return std::exp2(std::clamp(floatOf(tag.front()) - decoded, -16.0f, 16.0f));
}

void fitToRecordedWhite(std::vector<float> &rgb, DngInfo &dng, float recorded)
{
    if (!(recorded > 0.0f) || !std::isfinite(recorded))
        recorded = 1.0f;
    const float scale = 1.0f / recorded;
    workers::forPieces(int(rgb.size() / 3), workers::poolSize() * 4, 0, [&](int first, int last) {
        for (std::size_t i = std::size_t(first) * 3; i < std::size_t(last) * 3; ++i)
            rgb[i] = std::min(rgb[i], recorded) * scale;
    });
    if (recorded != 1.0f)
        dng.baselineExposure =
            (std::isfinite(dng.baselineExposure) ? dng.baselineExposure : 0.0f) + std::log2(recorded);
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
