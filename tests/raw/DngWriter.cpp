/*
 * Builds small DNG files in memory so that tests can feed known pixels and metadata to a raw
 * reader. DngFixture::bytes cuts the samples into strips or tiles, encodes each one and appends it
 * to a TiffBuilder, then collects tag entries into directories that point back at those blobs. A
 * TIFF refers to its parts by absolute offset, so pixel data is written before its directory,
 * sub-directories before the main one, and the header is patched last. OpcodeListBuilder is
 * separate: it yields big-endian opcode lists, the form in which DNG stores them whatever the byte
 * order of the file around them.
 */
#include "raw/DngWriter.h"

#include <QFile>
#include <QFloat16>
#include <QImage>
#include <QSaveFile>

#include <jxl/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

// TIFF field type codes. They go into the file as they are, so the numbers are fixed by the format
// and must not be renumbered.
enum Type : uint16_t {
    Byte = 1,
    Ascii = 2,
    Short = 3,
    Long = 4,
    Rational = 5,
    Undefined = 7,
    SRational = 10
};

// One directory entry before it is placed in the file. The data is already little-endian, and
// count is the number of values, not of bytes: three shorts have count 3 and 6 bytes of data.
struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    QByteArray data;
};

// Low byte first, to match the "II" header: 0x1234 is appended as 34 12.
void put16(QByteArray &b, uint16_t v)
{
    b.append(char(v & 0xff)).append(char(v >> 8));
}
void put32(QByteArray &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
}

// Grows the file by appending only, so an offset handed out earlier stays valid. The one place
// rewritten later is the header's offset of the first directory.
class TiffBuilder {
public:
    // The explicit length of 8 is needed because the literal holds zero bytes. The last four are
    // room for the offset that setFirst fills in.
    TiffBuilder() { out = QByteArray("II*\0\0\0\0\0", 8); }

    // Appends data at an even offset, as TIFF asks, and returns that offset. With 9 bytes already
    // written, one pad byte goes in and the blob starts at 10.
    uint32_t blob(const QByteArray &data)
    {
        if (out.size() % 2)
            out.append('\0');
        const auto at = uint32_t(out.size());
        out.append(data);
        return at;
    }

    // Writes one directory and returns its offset. TIFF wants the entries in ascending tag order,
    // so callers may push them in any order. The vector is taken by value, which leaves the
    // caller's list unsorted.
    uint32_t ifd(std::vector<Entry> entries, uint32_t next = 0)
    {
        std::sort(entries.begin(), entries.end(),
                  [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
        // Values too long for an entry are written out first, since blob appends to the same
        // buffer and would otherwise land in the middle of the directory. Short values get a 0
        // here to keep the indices in step with the entries.
        std::vector<uint32_t> values;
        for (const Entry &e : entries)
            values.push_back(e.data.size() > 4 ? blob(e.data) : 0);
        if (out.size() % 2)
            out.append('\0');
        const auto at = uint32_t(out.size());
        put16(out, uint16_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry &e = entries[i];
            put16(out, e.tag);
            put16(out, e.type);
            put32(out, e.count);
            if (e.data.size() > 4) {
                put32(out, values[i]);
            } else {
                // Up to four bytes sit in the entry itself, left-aligned and zero-padded: a single
                // short 8 becomes 08 00 00 00.
                QByteArray inl = e.data;
                inl.append(QByteArray(4 - inl.size(), '\0'));
                out.append(inl);
            }
        }
        // A next offset of 0 ends the chain of directories.
        put32(out, next);
        return at;
    }

    void setFirst(uint32_t offset)
    {
        QByteArray b;
        put32(b, offset);
        out.replace(4, 4, b);
    }

    QByteArray out;
};

Entry shorts(uint16_t tag, std::vector<uint16_t> v)
{
    QByteArray b;
    for (uint16_t x : v)
        put16(b, x);
    return {tag, Short, uint32_t(v.size()), b};
}

Entry longs(uint16_t tag, std::vector<uint32_t> v)
{
    QByteArray b;
    for (uint32_t x : v)
        put32(b, x);
    return {tag, Long, uint32_t(v.size()), b};
}

Entry bytesEntry(uint16_t tag, std::vector<uint8_t> v, uint16_t type = Byte)
{
    return {tag, type, uint32_t(v.size()),
            QByteArray(reinterpret_cast<const char *>(v.data()), qsizetype(v.size()))};
}

// The count includes the terminating zero, as TIFF requires: "ab" has count 3 and still fits
// inside the entry.
Entry ascii(uint16_t tag, const std::string &s)
{
    QByteArray b(s.c_str(), qsizetype(s.size() + 1));
    return {tag, Ascii, uint32_t(b.size()), b};
}

// Writes each value as a fraction over one million, rounded to the nearest: 0.5 becomes
// 500000/1000000. The numerator has 32 bits, so signed values must stay within about ±2147 and
// unsigned ones between 0 and about 4294.
Entry rationals(uint16_t tag, std::vector<double> v, bool isSigned)
{
    QByteArray b;
    for (double x : v) {
        const uint32_t den = 1000000;
        if (isSigned)
            put32(b, uint32_t(int32_t(std::lround(x * den))));
        else
            put32(b, uint32_t(std::llround(x * den)));
        put32(b, den);
    }
    return {tag, uint16_t(isSigned ? SRational : Rational), uint32_t(v.size()), b};
}

// Compresses into one zlib stream. The buffer starts at the worst-case size from compressBound;
// compress2 then replaces size with the length really used, and the buffer is cut to that.
QByteArray deflate(const QByteArray &raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(raw.constData()),
              uLong(raw.size()), 6);
    out.resize(qsizetype(size));
    return out;
}

} // namespace

// The order names the 2x2 pattern row by row and needs four letters out of R, G and B: "RGGB"
// gives rows {0, 1} and {1, 2}. Any other letter makes map::at throw. All samples start at 0.
DngFixture DngFixture::bayer(int width, int height, const char *order)
{
    DngFixture f;
    f.width = width;
    f.height = height;
    f.cfaSize = 2;
    const std::map<char, int> code{{'R', 0}, {'G', 1}, {'B', 2}};
    for (int i = 0; i < 4; ++i)
        f.cfa[i / 2][i % 2] = code.at(order[i]);
    f.samples.assign(size_t(width) * size_t(height), 0);
    return f;
}

// Like bayer, but with a fixed 6x6 pattern, using the same codes of 0 for R, 1 for G and 2 for B.
DngFixture DngFixture::xtrans(int width, int height)
{
    static const char *rows[6] = {"GGRGGB", "GGBGGR", "BRGRBG", "GGBGGR", "GGRGGB", "RBGBRG"};
    DngFixture f;
    f.width = width;
    f.height = height;
    f.cfaSize = 6;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            f.cfa[r][c] = rows[r][c] == 'R' ? 0 : rows[r][c] == 'G' ? 1 : 2;
    f.samples.assign(size_t(width) * size_t(height), 0);
    return f;
}

// Encodes interleaved pixels losslessly as one JPEG XL frame and returns an empty array if the
// encoder does not finish with success. Values must hold width * height * channels floats, with 1
// or 3 channels. Float data is declared as 32-bit whatever bits says.
QByteArray encodeJpegXl(const std::vector<float> &values, int width, int height, int channels, int bits,
                        bool isFloat)
{
    JxlEncoder *enc = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = uint32_t(width);
    info.ysize = uint32_t(height);
    info.bits_per_sample = isFloat ? 32 : uint32_t(bits);
    info.exponent_bits_per_sample = isFloat ? 8 : 0;
    info.num_color_channels = channels == 1 ? 1 : 3;
    // Lossless encoding needs the original colour profile kept; otherwise libjxl converts the
    // pixels to its own XYB space.
    info.uses_original_profile = JXL_TRUE;
    JxlEncoderSetBasicInfo(enc, &info);
    JxlColorEncoding colour;
    JxlColorEncodingSetToLinearSRGB(&colour, channels == 1 ? JXL_TRUE : JXL_FALSE);
    JxlEncoderSetColorEncoding(enc, &colour);
    JxlEncoderFrameSettings *settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
    // Integer data goes in as floats normalised to its stored range.
    std::vector<float> input = values;
    if (!isFloat) {
        // For 16 bits the scale is 1/65535, so a stored 65535 goes in as 1.0.
        const float scale = 1.0f / float((1u << bits) - 1);
        for (float &v : input)
            v *= scale;
    }
    const JxlPixelFormat format{uint32_t(channels), JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    JxlEncoderAddImageFrame(settings, &format, input.data(), input.size() * sizeof(float));
    // Tells the encoder that no more frames follow, without which the loop below could not bring
    // the stream to its end.
    JxlEncoderCloseInput(enc);
    QByteArray out(1 << 16, '\0');
    uint8_t *next = reinterpret_cast<uint8_t *>(out.data());
    size_t avail = size_t(out.size());
    JxlEncoderStatus status;
    while ((status = JxlEncoderProcessOutput(enc, &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
        // Resizing may move the buffer, so the position is kept as a count of bytes and the
        // pointer is rebuilt from it. If the first 65536 bytes are full, the buffer grows to
        // 131072 and 65536 are free again.
        const auto used = next - reinterpret_cast<uint8_t *>(out.data());
        out.resize(out.size() * 2);
        next = reinterpret_cast<uint8_t *>(out.data()) + used;
        avail = size_t(out.size() - used);
    }
    out.resize(qsizetype(next - reinterpret_cast<uint8_t *>(out.data())));
    JxlEncoderDestroy(enc);
    return status == JXL_ENC_SUCCESS ? out : QByteArray();
}

// Assembles the whole file and returns it. Nothing in the fixture changes, so repeated calls start
// from a fresh TiffBuilder.
QByteArray DngFixture::bytes() const
{
    const bool mosaic = kind == Kind::Mosaic;
    const bool isFloat = kind == Kind::LinearFloat;
    const int spp = mosaic ? 1 : 3;
    // Float images are either half or full precision: any depth other than 16 is written as 32
    // bits.
    const int bits = isFloat ? (bitsPerSample == 16 ? 16 : 32) : bitsPerSample;
    const bool tiled = tileWidth > 0 && tileHeight > 0;
    // Without tiles the whole image counts as a single piece, so across and down both become 1.
    const int tw = tiled ? tileWidth : width, th = tiled ? tileHeight : height;
    // Rounds up so that a partial tile at the edge is counted: a width of 100 with tiles of 64
    // gives (100 + 63) / 64 = 2 across.
    const int across = (width + tw - 1) / tw, down = (height + th - 1) / th;

    // Samples are interleaved by channel: with width 10 and 3 channels, x 2, y 1, c 1 is index (10
    // + 2) * 3 + 1 = 37. A float holds every 16-bit integer exactly, so integer samples come
    // through unchanged.
    auto valueAt = [&](int x, int y, int c) -> float {
        const size_t i = (size_t(y) * size_t(width) + size_t(x)) * size_t(spp) + size_t(c);
        return isFloat ? floats[i] : float(samples[i]);
    };
    // One piece (strip or tile) of the image, edge pieces padded.
    auto piece = [&](int x0, int y0) -> QByteArray {
        // JPEG XL takes the piece as one float array. Pixels beyond the image stay 0, so an edge
        // tile still has its full size, as TIFF expects of tiles.
        if (compression == Compression::JpegXl) {
            const int pw = tiled ? tw : width, ph = tiled ? th : height;
            std::vector<float> v(size_t(pw) * size_t(ph) * size_t(spp), 0.0f);
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    for (int c = 0; c < spp; ++c)
                        v[(size_t(y) * size_t(pw) + size_t(x)) * size_t(spp) + size_t(c)] =
                            (x0 + x < width && y0 + y < height) ? valueAt(x0 + x, y0 + y, c) : 0.0f;
            return encodeJpegXl(v, pw, ph, spp, bits, isFloat);
        }
        QByteArray raw;
        for (int y = y0; y < y0 + th; ++y)
            for (int x = x0; x < x0 + tw; ++x)
                for (int c = 0; c < spp; ++c) {
                    // In a 100 wide image, the second tile of 64 covers x 64 to 127, and the
                    // columns from 100 on are written as zeros.
                    const bool inside = x < width && y < height;
                    if (isFloat && bits == 16) {
                        const qfloat16 f(inside ? valueAt(x, y, c) : 0.0f);
                        raw.append(reinterpret_cast<const char *>(&f), 2);
                    } else if (isFloat) {
                        const float f = inside ? valueAt(x, y, c) : 0.0f;
                        raw.append(reinterpret_cast<const char *>(&f), 4);
                    } else {
                        put16(raw, inside ? uint16_t(valueAt(x, y, c)) : 0);
                    }
                }
        return compression == Compression::Deflate ? deflate(raw) : raw;
    };

    TiffBuilder tiff;
    // Pieces are stored row by row, left to right, the order in which TIFF numbers its tiles.
    // Offsets and counts must stay parallel, as readers pair them by index.
    std::vector<uint32_t> offsets, counts;
    for (int ty = 0; ty < down; ++ty)
        for (int tx = 0; tx < across; ++tx) {
            const QByteArray p = piece(tx * tw, ty * th);
            offsets.push_back(tiff.blob(p));
            counts.push_back(uint32_t(p.size()));
        }

    // Entries that describe the raw image. They are kept apart from main because their final place
    // depends on whether there is a preview.
    std::vector<Entry> raw;
    raw.push_back(longs(254, {0}));
    raw.push_back(longs(256, {uint32_t(width)}));
    raw.push_back(longs(257, {uint32_t(height)}));
    raw.push_back(shorts(258, std::vector<uint16_t>(size_t(spp), uint16_t(bits))));
    raw.push_back(shorts(259, {uint16_t(compression == Compression::None      ? 1
                                        : compression == Compression::Deflate ? 8
                                                                              : 52546)}));
    raw.push_back(shorts(262, {uint16_t(mosaic ? 32803 : 34892)}));
    raw.push_back(shorts(277, {uint16_t(spp)}));
    raw.push_back(shorts(284, {1}));
    raw.push_back(shorts(339, std::vector<uint16_t>(size_t(spp), uint16_t(isFloat ? 3 : 1))));
    if (tiled) {
        raw.push_back(longs(322, {uint32_t(tw)}));
        raw.push_back(longs(323, {uint32_t(th)}));
        raw.push_back(longs(324, offsets));
        raw.push_back(longs(325, counts));
    } else {
        raw.push_back(longs(273, offsets));
        raw.push_back(longs(278, {uint32_t(height)}));
        raw.push_back(longs(279, counts));
    }
    if (mosaic) {
        raw.push_back(shorts(33421, {uint16_t(cfaSize), uint16_t(cfaSize)}));
        // The pattern is flattened row by row: a 2x2 one is 4 bytes and fits in its entry, a 6x6
        // one is 36 bytes and is stored outside it.
        std::vector<uint8_t> pattern;
        for (int r = 0; r < cfaSize; ++r)
            for (int c = 0; c < cfaSize; ++c)
                pattern.push_back(uint8_t(cfa[size_t(r)][size_t(c)]));
        raw.push_back(bytesEntry(33422, pattern));
        raw.push_back(bytesEntry(50710, {0, 1, 2}));
        raw.push_back(shorts(50711, {1}));
        // The black levels repeat in a 2x2 block even when the colour pattern is 6x6, which is why
        // exactly four of them follow.
        raw.push_back(shorts(50713, {2, 2}));
        raw.push_back(
            longs(50714, {uint32_t(black[0]), uint32_t(black[1]), uint32_t(black[2]), uint32_t(black[3])}));
        raw.push_back(longs(50717, {uint32_t(white)}));
    } else if (isFloat) {
        // Images with three channels use only the first black level, once per channel; the other
        // three matter to mosaics alone.
        raw.push_back(rationals(50714, {double(black[0]), double(black[0]), double(black[0])}, false));
        raw.push_back(longs(50717, {uint32_t(white), uint32_t(white), uint32_t(white)}));
    } else {
        raw.push_back(longs(50714, {uint32_t(black[0]), uint32_t(black[0]), uint32_t(black[0])}));
        raw.push_back(longs(50717, {uint32_t(white), uint32_t(white), uint32_t(white)}));
    }
    if (activeArea)
        raw.push_back(longs(50829, {uint32_t((*activeArea)[0]), uint32_t((*activeArea)[1]),
                                    uint32_t((*activeArea)[2]), uint32_t((*activeArea)[3])}));
    if (defaultCrop) {
        raw.push_back(longs(50719, {uint32_t((*defaultCrop)[0]), uint32_t((*defaultCrop)[1])}));
        raw.push_back(longs(50720, {uint32_t((*defaultCrop)[2]), uint32_t((*defaultCrop)[3])}));
    }
    if (!opcodeList2.isEmpty())
        raw.push_back({51009, Undefined, uint32_t(opcodeList2.size()), opcodeList2});
    if (!opcodeList3.isEmpty())
        raw.push_back({51022, Undefined, uint32_t(opcodeList3.size()), opcodeList3});
    // Copied as given, so the data must already be little-endian and agree with its type and
    // count.
    for (const Tag &t : makerTags)
        raw.push_back({t.tag, t.type, t.count, t.data});

    // Entries for the first directory, which describe the camera and its colour. The optional ones
    // leave out their tag entirely when unset, so a test can cover a file without it.
    std::vector<Entry> main;
    main.push_back(ascii(271, make));
    main.push_back(ascii(272, model));
    main.push_back(shorts(274, {uint16_t(orientation)}));
    if (!artist.empty())
        main.push_back(ascii(315, artist));
    main.push_back(bytesEntry(50706, {1, 4, 0, 0}));
    main.push_back(bytesEntry(50707, {1, 1, 0, 0}));
    main.push_back(ascii(50708, make + " " + model));
    if (colorMatrix) {
        main.push_back(rationals(50721, std::vector<double>(colorMatrix->begin(), colorMatrix->end()), true));
        main.push_back(shorts(50778, {uint16_t(calibrationIlluminant1)}));
    }
    if (colorMatrix2) {
        main.push_back(
            rationals(50722, std::vector<double>(colorMatrix2->begin(), colorMatrix2->end()), true));
        main.push_back(shorts(50779, {uint16_t(calibrationIlluminant2)}));
    }
    if (asShotNeutral)
        main.push_back(
            rationals(50728, std::vector<double>(asShotNeutral->begin(), asShotNeutral->end()), false));
    if (baselineExposure)
        main.push_back(rationals(50730, {*baselineExposure}, true));

    std::vector<Entry> exif;
    exif.push_back(rationals(33434, {exposureTime}, false));
    exif.push_back(rationals(33437, {fNumber}, false));
    exif.push_back(shorts(34855, {uint16_t(iso)}));
    exif.push_back(ascii(36867, "2026:05:04 18:07:09"));
    exif.push_back(rationals(37386, {focalLength}, false));
    if (!lensMake.empty())
        exif.push_back(ascii(42035, lensMake));
    exif.push_back(ascii(42036, lensModel));
    // Must be written before main, which stores its offset.
    const uint32_t exifIfd = tiff.ifd(exif);
    main.push_back(longs(34665, {exifIfd}));

    std::vector<uint32_t> jpegIfds;
    if (!jpegPreview.isEmpty()) {
        // The size is read by decoding the preview. Bytes that are not a readable JPEG give a null
        // image, and the directory then states 0 x 0.
        const QSize size = QImage::fromData(jpegPreview, "JPEG").size();
        std::vector<Entry> j;
        j.push_back(longs(254, {1}));
        j.push_back(longs(256, {uint32_t(size.width())}));
        j.push_back(longs(257, {uint32_t(size.height())}));
        j.push_back(shorts(258, {8, 8, 8}));
        j.push_back(shorts(259, {7}));
        j.push_back(shorts(262, {6}));
        j.push_back(longs(273, {tiff.blob(jpegPreview)}));
        j.push_back(shorts(277, {3}));
        j.push_back(longs(278, {uint32_t(size.height())}));
        j.push_back(longs(279, {uint32_t(jpegPreview.size())}));
        jpegIfds.push_back(tiff.ifd(j));
    }
    // The pieces are already encoded and are stored untouched; a positive tile width decides
    // whether they are listed as tiles or as strips.
    for (const JxlPreview &p : jxlPreviews) {
        std::vector<uint32_t> pieceOffsets, pieceCounts;
        for (const QByteArray &piece : p.pieces) {
            pieceOffsets.push_back(tiff.blob(piece));
            pieceCounts.push_back(uint32_t(piece.size()));
        }
        std::vector<Entry> j;
        j.push_back(longs(254, {1}));
        j.push_back(longs(256, {uint32_t(p.width)}));
        j.push_back(longs(257, {uint32_t(p.height)}));
        j.push_back(shorts(258, {8, 8, 8}));
        j.push_back(shorts(259, {52546}));
        j.push_back(shorts(262, {2}));
        j.push_back(shorts(277, {3}));
        if (p.tileWidth > 0) {
            j.push_back(longs(322, {uint32_t(p.tileWidth)}));
            j.push_back(longs(323, {uint32_t(p.tileHeight)}));
            j.push_back(longs(324, pieceOffsets));
            j.push_back(longs(325, pieceCounts));
        } else {
            j.push_back(longs(273, pieceOffsets));
            // Leaving the tag out lets a test rely on TIFF's default, where the whole image is one
            // strip.
            if (p.rowsPerStrip > 0)
                j.push_back(longs(278, {uint32_t(p.rowsPerStrip)}));
            j.push_back(longs(279, pieceCounts));
        }
        jpegIfds.push_back(tiff.ifd(j));
    }
    // With a preview, the first directory describes a 16 x 12 grey picture and the raw image moves
    // to a sub-directory. They cannot share one, since both need their own size, depth and
    // offsets.
    if (preview) {
        const uint32_t rawIfd = tiff.ifd(raw);
        const int pw = 16, ph = 12;
        const uint32_t data = tiff.blob(QByteArray(pw * ph * 3, char(128)));
        main.push_back(longs(254, {1}));
        main.push_back(longs(256, {uint32_t(pw)}));
        main.push_back(longs(257, {uint32_t(ph)}));
        main.push_back(shorts(258, {8, 8, 8}));
        main.push_back(shorts(259, {1}));
        main.push_back(shorts(262, {2}));
        main.push_back(longs(273, {data}));
        main.push_back(shorts(277, {3}));
        main.push_back(longs(278, {uint32_t(ph)}));
        main.push_back(longs(279, {uint32_t(pw * ph * 3)}));
        main.push_back(shorts(284, {1}));
        // The raw image comes first in the list, followed by the JPEG and then the JPEG XL
        // previews.
        std::vector<uint32_t> subIfds{rawIfd};
        subIfds.insert(subIfds.end(), jpegIfds.begin(), jpegIfds.end());
        main.push_back(longs(330, subIfds));
    } else {
        // Without a preview, the raw image is described by the first directory itself, and only
        // the encoded previews, if there are any, become sub-directories.
        main.insert(main.end(), raw.begin(), raw.end());
        if (!jpegIfds.empty())
            main.push_back(longs(330, jpegIfds));
    }
    // Last step: every offset stored in main is known by now, and the header can point at it.
    tiff.setFirst(tiff.ifd(main));
    return tiff.out;
}

// The file is built only after the path has been opened, and an existing file there is emptied.
// Returns false if opening or writing fails.
bool DngFixture::write(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes()) >= 0;
}

namespace {
// High byte first, the reverse of put32: 7 is appended as 00 00 00 07.
void putBig32(QByteArray &b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.append(char((v >> (8 * i)) & 0xff));
}
void putArea(QByteArray &b, const std::array<int, 8> &area)
{
    for (int v : area)
        putBig32(b, uint32_t(v));
}
} // namespace

// Appends opcode 7: 32 bytes of area, the table length, then the entries high byte first. A table
// of {1, 256} ends in 00 01 01 00.
void OpcodeListBuilder::mapTable(std::array<int, 8> area, const std::vector<uint16_t> &table)
{
    QByteArray params;
    putArea(params, area);
    putBig32(params, uint32_t(table.size()));
    for (uint16_t v : table)
        params.append(char(v >> 8)).append(char(v & 0xff));
    other(7, params);
}

// Appends opcode 8. It stores the degree, one less than the number of coefficients, so the list
// must not be empty: three coefficients are written as degree 2.
void OpcodeListBuilder::mapPolynomial(std::array<int, 8> area, const std::vector<double> &coefficients)
{
    QByteArray params;
    putArea(params, area);
    putBig32(params, uint32_t(coefficients.size() - 1));
    for (double c : coefficients) {
        uint64_t bits;
        // Copies the bit pattern of the double, so that it can be written high word first: 1.0
        // becomes 3F F0 followed by six zero bytes.
        std::memcpy(&bits, &c, 8);
        putBig32(params, uint32_t(bits >> 32));
        putBig32(params, uint32_t(bits));
    }
    other(8, params);
}

// Appends one opcode of any id: a header of four 32-bit words, the last being the length of the
// parameters in bytes, and then the parameters. The length lets a reader step over an id it does
// not know.
void OpcodeListBuilder::other(uint32_t id, const QByteArray &params)
{
    putBig32(body, id);
    putBig32(body, 0x01030000);
    putBig32(body, 0);
    putBig32(body, uint32_t(params.size()));
    body.append(params);
    ++count;
}

// The number of opcodes goes in front, so it is added here, once it is known. A builder with no
// opcodes still yields four bytes, which DngFixture::bytes does not treat as an empty list.
QByteArray OpcodeListBuilder::bytes() const
{
    QByteArray out;
    putBig32(out, uint32_t(count));
    return out + body;
}
