/*
 * Decodes an image file through Qt, brings it to one colour space and pixel layout, then copies it
 * into a tightly packed float buffer that the caller owns. Anything unreadable ends in an
 * exception, never in an empty picture.
 */
#include "engine/PlainImage.h"
#include "engine/RenderEngine.h"

#include "platform/LibraryMessages.h"
#include "platform/ThrowError.h"
#include "raw/tiff/LibRawChecks.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <cmath>
#include <cstring>

DecodedPicture readPlainImage(const QString &path, int previewLongSide)
{
    // A pipe or a device would block the reader or never end.
    if (const std::string reason = notARegularFile(QFile::encodeName(path).toStdString()); !reason.empty())
        throwError(QStringLiteral("cannot read %1: %2")
                       .arg(QFileInfo(path).fileName(), QString::fromStdString(reason)));
    const librarymessages::ReadingFile reading(QFile::encodeName(path).toStdString());
    QImageReader reader(path);
    // The file's stored orientation is applied during the read, so the width and height taken
    // below are those of the upright picture.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        throwError(
            QStringLiteral("cannot read %1: %2").arg(QFileInfo(path).fileName(), reader.errorString()));
    // An untagged image is taken as sRGB, because the conversion below needs a valid source space.
    if (!image.colorSpace().isValid())
        image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // Only ever shrinks: 6000 x 4000 with a limit of 1500 becomes 1500 x 1000.
    if (previewLongSide >= 1 && std::max(image.width(), image.height()) > previewLongSide)
        image = image.scaled(previewLongSide, previewLongSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Floats come before the colour conversion, so linear values are not rounded to 8 bits; the
    // row copy also relies on this 16-byte pixel.
    image.convertTo(QImage::Format_RGBA32FPx4);
    image.convertToColorSpace(bt2020Space(QColorSpace::TransferFunction::Linear));

    DecodedPicture picture;
    picture.width = image.width();
    picture.height = image.height();
    picture.channels = 4;
    const std::size_t rowFloats = std::size_t(picture.width) * 4;
    picture.pixels.resize(rowFloats * std::size_t(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        float *row = picture.pixels.data() + rowFloats * std::size_t(y);
        std::memcpy(row, image.constScanLine(y), rowFloats * sizeof(float));
        for (int x = 0; x < picture.width; ++x) {
            float *p = row + std::size_t(x) * 4;
            // Nothing non-finite leaves the reader.
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(p[c]))
                    p[c] = 0;
            p[3] = 1.0f;
        }
    }
    return picture;
}
