#include "readers/EmbeddedPreview.h"
#include "picture/Orientation.h"
#include "readers/OrientedImage.h"

#include "platform/LibraryMessages.h"
#include "readers/DngJxlPreview.h"
#include "readers/HalfSizePreview.h"
#include "readers/ScaledImage.h"
#include "tiff/TiffFile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include "raw/libraw/LibRawOpen.h"
#include "raw/libraw/LibRawThumbnail.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>

namespace thumbs {

namespace {

struct JpegPiece {
    qint64 offset = 0;
    qint64 length = 0;
    QSize size;
};

QImage jpegFromBytes(const QByteArray &bytes, int maxSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return readScaledImage(reader, maxSize);
}

QSize jpegSize(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "jpeg").size();
}

// LibRaw 0.20 unpacks only the one thumbnail it chose, which need not be the
// largest: the JPEG previews of a TIFF-based file's directories (IFD0 and its
// chain, SubIFDs, the Exif directory), the largest by area, the first on a tie.
std::optional<JpegPiece> largestJpegPreview(const uchar *data, qint64 size)
{
    const tiff::TiffFile tiff(data, std::size_t(size));
    if (!tiff.valid())
        return std::nullopt;
    std::optional<JpegPiece> best;
    for (const tiff::TiffFile::Directory &d : tiff.directories()) {
        JpegPiece piece;
        if (d.count(513) && d.count(514)) { // JPEGInterchangeFormat and its length
            piece.offset = qint64(tiff.integer(d, 513, 0));
            piece.length = qint64(tiff.integer(d, 514, 0));
        } else {
            const uint64_t compression = tiff.integer(d, 259, 0);
            const std::vector<uint64_t> offsets = tiff.integers(d, 273, 2);
            const std::vector<uint64_t> counts = tiff.integers(d, 279, 2);
            if ((compression != 6 && compression != 7) || d.count(324) || offsets.size() != 1 ||
                counts.size() != 1 || tiff.integer(d, 262, 0) == 32803 || tiff.integer(d, 262, 0) == 34892)
                continue;
            piece.offset = qint64(offsets[0]);
            piece.length = qint64(counts[0]);
        }
        if (piece.offset <= 0 || piece.length < 4 || piece.offset > size ||
            piece.length > size - piece.offset)
            continue;
        piece.size = jpegSize(QByteArray::fromRawData(reinterpret_cast<const char *>(data + piece.offset),
                                                      qsizetype(piece.length)));
        if (piece.size.isEmpty())
            continue;
        const qint64 area = qint64(piece.size.width()) * piece.size.height();
        if (!best || area > qint64(best->size.width()) * best->size.height())
            best = piece;
    }
    return best;
}

// LibRaw's own thumbnail (its choice) decoded: an 8-bit RGB bitmap as it is
// (bitmap set: it still has to be scaled to fit), a JPEG decoded reduced;
// null for anything else.
QImage libRawThumbnail(LibRaw &raw, int maxSize, bool &bitmap)
{
    bitmap = false;
    int error = 0;
    const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> thumb(
        raw.dcraw_make_mem_thumb(&error), LibRaw::dcraw_clear_mem);
    if (!thumb)
        return {};
    if (thumb->type == LIBRAW_IMAGE_BITMAP) {
        if (thumb->colors != 3 || thumb->bits != 8 || thumb->width < 1 || thumb->height < 1 ||
            std::size_t(thumb->data_size) < std::size_t(thumb->width) * thumb->height * 3)
            return {};
        bitmap = true;
        return QImage(thumb->data, thumb->width, thumb->height, qsizetype(thumb->width) * 3,
                      QImage::Format_RGB888)
            .copy();
    }
    if (thumb->type == LIBRAW_IMAGE_JPEG)
        return jpegFromBytes(
            QByteArray(reinterpret_cast<const char *>(thumb->data), qsizetype(thumb->data_size)), maxSize);
    return {};
}

// A bitmap scaled to fit maxSize x maxSize, small ones enlarged.
QImage scaledToFit(const QImage &bitmap, int maxSize)
{
    const QSize target = bitmap.size().scaled(maxSize, maxSize, Qt::KeepAspectRatio);
    return target == bitmap.size() ? bitmap
                                   : bitmap.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Upright by LibRaw's flip code of the file.
QImage upright(const QImage &image, int flip)
{
    return orientedImage(image, orientation::fromLibRawFlip(flip));
}

// Reduced to fit maxSize x maxSize; a smaller image as it is.
QImage fitted(const QImage &image, int maxSize)
{
    return std::max(image.width(), image.height()) > maxSize
               ? image.scaled(maxSize, maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
               : image;
}

} // namespace

QImage embeddedPreview(const QString &path, int maxSize)
{
    if (maxSize < 1)
        return {};
    const librarymessages::ReadingFile reading(QFile::encodeName(path).toStdString());
    // LibRaw sees only files its parser and loaders survive (the half-size
    // development below unpacks).
    LibRawFile raw;
    try {
        raw = openLibRaw(QFile::encodeName(path).toStdString(), true);
    } catch (const std::runtime_error &) {
        return {};
    }
    if (!raw)
        return {};

    QImage image;
    bool bitmap = false; // a bitmap thumbnail, not yet scaled to fit
    int longSide = 0;    // of the preview as stored, before any scaling
    QFile file(path);
    const uchar *mapped = file.open(QIODevice::ReadOnly) ? file.map(0, file.size()) : nullptr;
    const std::optional<JpegPiece> walked = mapped ? largestJpegPreview(mapped, file.size()) : std::nullopt;
    const HalfSizeFacts facts = halfSizeFactsOf(mapped, file.size());
    const qint64 libRawArea = qint64(raw->imgdata.thumbnail.twidth) * raw->imgdata.thumbnail.theight;
    if (walked && qint64(walked->size.width()) * walked->size.height() > libRawArea) {
        image = jpegFromBytes(
            QByteArray(reinterpret_cast<const char *>(mapped + walked->offset), qsizetype(walked->length)),
            maxSize);
        longSide = std::max(walked->size.width(), walked->size.height());
    } else {
        // A thumbnail whose description is damaged is never unpacked: LibRaw
        // would read past its own buffer. LibRaw 0.20 also takes a DNG's
        // JPEG XL preview for such a thumbnail; our own reader reads that.
        if (!damagedLibRawThumbnail(*raw).empty()) {
            const QImage jxl = readDngJxlPreview(path);
            return jxl.isNull() ? halfSizeRawPreview(*raw, maxSize, facts) : fitted(jxl, maxSize);
        }
        if (raw->unpack_thumb() != LIBRAW_SUCCESS)
            return halfSizeRawPreview(*raw, maxSize, facts);
        image = libRawThumbnail(*raw, maxSize, bitmap);
        longSide = std::max<int>(raw->imgdata.thumbnail.twidth, raw->imgdata.thumbnail.theight);
    }
    if (mapped)
        file.unmap(const_cast<uchar *>(mapped));
    // LibRaw 0.20 knows no JPEG XL: it may pick such a preview as its
    // thumbnail and then fail to decode it.
    if (image.isNull()) {
        const QImage jxl = readDngJxlPreview(path);
        return jxl.isNull() ? halfSizeRawPreview(*raw, maxSize, facts) : fitted(jxl, maxSize);
    }
    if (longSide == 0) {
        const QSize shown =
            bitmap ? image.size().scaled(maxSize, maxSize, Qt::KeepAspectRatio) : image.size();
        longSide = std::max(shown.width(), shown.height());
    }

    // A large request that the camera's preview cannot serve well: a larger
    // JPEG XL preview of a DNG, else the RAW developed at half size. A small
    // bitmap is only enlarged when it is the answer after all: enlarging a
    // tiny thumbnail to 1600 pixels cost the matched colour's read-ahead
    // CPU time beside the decode, for a picture thrown away.
    if (maxSize >= 1024 && longSide < 3 * maxSize / 4) {
        const QImage jxl = readDngJxlPreview(path);
        if (std::max(jxl.width(), jxl.height()) > longSide)
            return fitted(jxl, maxSize);
        const QImage developed = halfSizeRawPreview(*raw, maxSize, facts);
        if (!developed.isNull())
            return developed;
    }
    return upright(bitmap ? scaledToFit(image, maxSize) : image, raw->imgdata.sizes.flip);
}

} // namespace thumbs
