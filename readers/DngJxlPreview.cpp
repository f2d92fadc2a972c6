/*
 * Builds a picture from the widest JPEG XL preview listed among the SubIFDs of a DNG's first
 * directory. readDngJxlPreview chooses the directory, and assemble checks its geometry and has
 * decodePiece decode the strips or tiles one after another into a shared buffer, copying each to
 * its place on one RGB canvas. The sizes in the tags bound what each codestream may claim, so they
 * are checked before anything is decoded. A piece that is missing or fails gives a null image
 * rather than a picture with holes.
 */
#include "readers/DngJxlPreview.h"
#include "picture/Orientation.h"
#include "readers/OrientedImage.h"

#include "platform/MemoryStatus.h"
#include "tiff/TiffFile.h"

#include <QTransform>

#include <jxl/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace thumbs {

namespace {

constexpr quint16 tagWidth = 256, tagHeight = 257, tagCompression = 259, tagPhotometric = 262,
                  tagStripOffsets = 273, tagOrientation = 274, tagRowsPerStrip = 278,
                  tagStripByteCounts = 279, tagTileWidth = 322, tagTileLength = 323, tagTileOffsets = 324,
                  tagTileByteCounts = 325, tagSubIfds = 330;
constexpr quint32 compressionJpegXl = 52546;
// Cameras and converters write a handful; a list of thousands is damage.
constexpr size_t maxSubIfds = 64;
// Entries read of one directory.
constexpr size_t maxEntries = 500;

using tiff::TiffFile;

// Lets decodePiece return from any point without leaking the decoder.
struct DecoderDeleter {
    void operator()(JxlDecoder *d) const { JxlDecoderDestroy(d); }
};

// Where a piece goes and the size its codestream may have: at least what
// shows of it on the canvas, at most the piece itself.
struct PieceBox {
    qint64 x = 0, y = 0;
    // The two limits differ for tiles at the right and bottom edges, which may be stored padded or
    // cropped.
    qint64 minWidth = 0, minHeight = 0;
    qint64 maxWidth = 0, maxHeight = 0;
};

// One codestream into `pixels` (8-bit RGB rows without padding); false when
// it does not decode completely or its size disagrees with its place.
bool decodePiece(const std::vector<uint8_t> &bytes, const PieceBox &box, std::vector<uchar> &pixels,
                 qint64 &width, qint64 &height)
{
    const std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder ||
        JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        return false;
    // The whole codestream has been handed over, so a later request for more input means it is cut
    // short; the loop below ends on it.
    JxlDecoderCloseInput(decoder.get());
    // Three 8-bit channels and an alignment of 0, meaning no row padding. The size check and the
    // row copy in assemble both count on rows of exactly width * 3 bytes.
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    bool sized = false;
    bool complete = false;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        // Ending the loop says nothing about success: only a full image seen earlier sets the flag
        // that the return value needs.
        if (status == JXL_DEC_SUCCESS || status == JXL_DEC_ERROR || status == JXL_DEC_NEED_MORE_INPUT)
            break;
        if (status == JXL_DEC_BASIC_INFO) {
            JxlBasicInfo info{};
            if (JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
                return false;
            width = info.xsize;
            height = info.ysize;
            // The codestream's own size sizes the buffer: it must fit its tags.
            if (width < box.minWidth || width > box.maxWidth || height < box.minHeight ||
                height > box.maxHeight)
                return false;
            sized = true;
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            size_t need = 0;
            // Without the basic info, width and height would not be this piece's, so a buffer
            // request that comes first is refused.
            if (!sized || JxlDecoderImageOutBufferSize(decoder.get(), &format, &need) != JXL_DEC_SUCCESS ||
                need != size_t(width * height * 3))
                return false;
            // The buffer is reused from piece to piece. After a failure it may hold old or partial
            // pixels, which the caller must not use.
            pixels.resize(need);
            if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.data(), need) != JXL_DEC_SUCCESS)
                return false;
        } else if (status == JXL_DEC_FULL_IMAGE) {
            complete = true;
        }
    }
    return complete && sized && width > 0;
}

QImage assemble(const TiffFile &file, const TiffFile::Directory &d, int orientation)
{
    const qint64 width = qint64(file.integer(d, tagWidth, 0));
    const qint64 height = qint64(file.integer(d, tagHeight, 0));
    // Each side is bounded before the two are multiplied.
    if (width < 1 || width > maxJxlPreviewSide || height < 1 || height > maxJxlPreviewSide ||
        width * height > maxJxlPreviewPixels)
        return {};

    // Tile offsets decide the layout: where they are present, strip tags are ignored.
    const bool tiled = d.count(tagTileOffsets) != 0;
    std::vector<uint64_t> offsets, counts;
    qint64 pieceWidth = 0, pieceHeight = 0;
    if (tiled) {
        offsets = file.integers(d, tagTileOffsets);
        counts = file.integers(d, tagTileByteCounts);
        pieceWidth = qint64(file.integer(d, tagTileWidth, 0));
        pieceHeight = qint64(file.integer(d, tagTileLength, 0));
    } else {
        offsets = file.integers(d, tagStripOffsets);
        counts = file.integers(d, tagStripByteCounts);
        pieceWidth = width;
        // Without the tag, the whole picture is taken as a single strip.
        pieceHeight = qint64(file.integer(d, tagRowsPerStrip, uint64_t(height)));
    }
    if (offsets.empty() || offsets.size() != counts.size() || pieceWidth < 1 || pieceHeight < 1)
        return {};
    // A strip's rows per strip may say "all of them" with any larger number.
    pieceWidth = std::min(pieceWidth, width);
    pieceHeight = std::min(pieceHeight, height);
    // Rounded up so that a partial last piece counts: a width of 1000 with tiles of 256 gives 1255
    // / 256 = 4 across.
    const qint64 across = (width + pieceWidth - 1) / pieceWidth;
    const qint64 down = (height + pieceHeight - 1) / pieceHeight;
    // Exactly one piece per place: more would only be decoded for nothing.
    if (qint64(offsets.size()) != across * down)
        return {};

    const qint64 canvasBytes = width * height * 3;
    // Asked before the canvas is allocated, since its size comes from the file's tags.
    if (!memstatus::fitsInAvailable(quint64(canvasBytes)))
        return {};
    std::vector<uchar> canvas(size_t(canvasBytes), 0);
    std::vector<uchar> piece;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const std::vector<uint8_t> bytes =
            counts[i] ? file.bytes(offsets[i], counts[i]) : std::vector<uint8_t>();
        // A zero length or an empty read fails the whole preview.
        if (bytes.empty())
            return {};
        PieceBox box;
        box.x = (qint64(i) % across) * pieceWidth;
        box.y = (qint64(i) / across) * pieceHeight;
        // In the example of 1000 by tiles of 256, the fourth tile starts at 768 and shows 232
        // columns, so its codestream may be 232 to 256 wide.
        box.minWidth = std::min(pieceWidth, width - box.x);
        box.minHeight = std::min(pieceHeight, height - box.y);
        box.maxWidth = pieceWidth;
        box.maxHeight = pieceHeight;
        // With 1000 rows in strips of 300, the last strip must be exactly 100 rows high.
        if (!tiled) // strips are not padded past the last row
            box.maxHeight = box.minHeight;
        qint64 w = 0, h = 0;
        if (!decodePiece(bytes, box, piece, w, h))
            return {};
        // Cuts off a tile's padding: a 256-wide tile at 768 copies 232 * 3 = 696 bytes per row.
        // decodePiece has already ensured that w covers the visible part, so no gap is left.
        const qint64 copy = std::min(width - box.x, w) * 3;
        for (qint64 l = 0; l < h && box.y + l < height; ++l)
            std::memcpy(canvas.data() + ((box.y + l) * width + box.x) * 3, piece.data() + l * w * 3,
                        size_t(copy));
    }

    // The row length is given explicitly because QImage otherwise expects rows aligned to four
    // bytes. This image only borrows the canvas.
    const QImage wrapped(canvas.data(), int(width), int(height), qsizetype(width) * 3, QImage::Format_RGB888);
    // An image that owns its pixels before the canvas goes.
    return orientation::valid(orientation) == 1 ? wrapped.copy() : orientedImage(wrapped, orientation);
}

} // namespace

QImage readDngJxlPreview(const QString &path)
{
    try {
        const tiff::FileSource source(path.toStdString());
        const TiffFile file(source, TiffFile::Walk::HeaderOnly);
        if (!file.valid())
            return {};
        const TiffFile::Directory ifd0 = file.directory(file.firstDirectory(), maxEntries);
        if (!ifd0.count(tagSubIfds))
            return {};
        // Taken from the first directory, not from the chosen preview's own.
        const int orientation = int(file.integer(ifd0, tagOrientation, 1));
        TiffFile::Directory best;
        uint64_t bestWidth = 0;
        for (uint64_t offset : file.integers(ifd0, tagSubIfds, maxSubIfds)) {
            const TiffFile::Directory sub = file.directory(offset, maxEntries);
            if (file.integer(sub, tagPhotometric, 0) != 2 ||
                file.integer(sub, tagCompression, 0) != compressionJpegXl)
                continue;
            // Strictly wider, so the first of equals wins, and a directory without a width is
            // never chosen.
            if (file.integer(sub, tagWidth, 0) > bestWidth) {
                bestWidth = file.integer(sub, tagWidth, 0);
                best = sub;
            }
        }
        if (bestWidth == 0)
            return {};
        return assemble(file, best, orientation);
    } catch (const std::bad_alloc &) {
        // Running out of memory while reading or assembling counts as having no preview.
        return {};
    }
}

} // namespace thumbs
