/*
 * Reads the raw picture of a DNG into one array of floats, from JPEG XL, deflated or uncompressed
 * data. The directory is first turned into a grid of tiles, strips counting as tiles of full
 * width, and its sizes are bounded against the file before the picture's memory is taken. Each
 * piece is then decoded into a scratch buffer that the next one reuses, cropped to the picture and
 * copied to its place. Two lighter entry points look at the directory alone: one tells whether the
 * format calls for this reader, the other returns as text what the reader would throw.
 */
#include "raw/dng/DngImage.h"
#include "raw/MemoryCheck.h"
#include "raw/tiff/LibRawChecks.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

constexpr uint16_t kCompression = 259, kSampleFormat = 339, kSamplesPerPixel = 277, kBits = 258;
constexpr uint64_t kJpegXl = 52546, kDeflate = 8;
constexpr uint64_t kMaxTiles = 1000000;
// No camera writes more; beyond this the header is lying.
constexpr uint64_t kMaxPixels = uint64_t(1) << 29;
// Compressed data can shrink a lot, but not without bound: a constant JPEG XL
// tile stays above one byte per 4096 pixels, deflate inflates at most 1032-fold.
constexpr uint64_t kMaxPixelsPerByte = 4096;
constexpr uint64_t kMaxInflation = 1032;

// Being noreturn, it lets callers go straight on after a failed check without a return of their
// own.
[[noreturn]] void fail(const char *reason)
{
    throw std::runtime_error(reason);
}

// Gives 512 for 300 and a step of 256, and leaves 256 as it is. The step must not be 0.
uint64_t roundUp(uint64_t value, uint64_t step)
{
    return (value + step - 1) / step * step;
}

// Tiles and strips in one form: `across` times `down` pieces, numbered row by row from the top
// left, with piece i at offsets[i] and counts[i] bytes long. The grid stays 0 x 0 when a tile side
// is 0, so callers must check for that before using it.
struct Layout {
    uint64_t width = 0, height = 0, tileWidth = 0, tileHeight = 0, across = 0, down = 0;
    int samples = 0, bits = 0;
    bool isFloat = false;
    std::vector<uint64_t> offsets, counts;
};

Layout layoutOf(const tiff::TiffFile &file, const tiff::TiffFile::Directory &d)
{
    Layout l;
    l.width = file.integer(d, 256, 0);
    l.height = file.integer(d, 257, 0);
    // Tag values are at most 32 bits: these stay small enough to multiply in 64 bits.
    l.samples = int(std::min<uint64_t>(file.integer(d, kSamplesPerPixel, 1), 1024));
    // The cap of 1024 on samples and bits keeps the size products small: 2^29 pixels times 2^10
    // times 2^10 is 2^49, far below the 64-bit limit.
    l.bits = int(std::min<uint64_t>(file.integer(d, kBits, 16), 1024));
    l.isFloat = file.integer(d, kSampleFormat, 1) == 3;
    const uint64_t tw = file.integer(d, 322, 0), th = file.integer(d, 323, 0);
    if (tw > 0 && th > 0) {
        l.tileWidth = tw;
        l.tileHeight = th;
        l.offsets = file.integers(d, 324, kMaxTiles + 1);
        l.counts = file.integers(d, 325, kMaxTiles + 1);
    } else {
        // A missing, zero or oversized rows-per-strip value means a single strip of the whole
        // height. Strips are as wide as the picture, so `across` becomes 1 for them.
        const uint64_t rows = file.integer(d, 278, l.height);
        l.tileWidth = l.width;
        l.tileHeight = rows == 0 || rows > l.height ? l.height : rows;
        l.offsets = file.integers(d, 273, kMaxTiles + 1);
        l.counts = file.integers(d, 279, kMaxTiles + 1);
    }
    if (l.tileWidth > 0 && l.tileHeight > 0) {
        // Rounded up so that a partly filled tile at the edge counts: a width of 1000 with tiles
        // of 256 makes 4 across, the last covering 232 columns.
        l.across = (l.width + l.tileWidth - 1) / l.tileWidth;
        l.down = (l.height + l.tileHeight - 1) / l.tileHeight;
    }
    return l;
}

// The reason the header's sizes cannot describe a picture in a file of this
// size, or null. Each factor is bounded before it is multiplied, so no product
// wraps in 64 bits.
const char *unboundedLayout(const Layout &l, uint64_t compression, uint64_t fileSize)
{
    // Comes first because the later checks and the callers' grid arithmetic rely on sides that are
    // not 0.
    if (l.width == 0 || l.height == 0 || l.tileWidth == 0 || l.tileHeight == 0)
        return "an image of no size";
    // Each side is held to 2^29 before the two are multiplied, so their product stays within 2^58.
    if (l.width > kMaxPixels || l.height > kMaxPixels || l.width * l.height > kMaxPixels ||
        l.width * l.height > fileSize * kMaxPixelsPerByte)
        return "an image larger than its file can hold";
    // Uncompressed data must all lie in the file; deflated data within deflate's ratio.
    const uint64_t stored = l.width * l.height * uint64_t(l.samples) * uint64_t(l.bits) / 8;
    if ((compression == 1 && stored > fileSize) ||
        (compression == kDeflate && stored > fileSize * kMaxInflation))
        return "an image larger than its file can hold";
    // A tile may reach past the picture's edge, but not by a whole 256 samples,
    // and holds no more than four times the picture (or a 256 x 256 tile).
    const uint64_t tilePixels = l.tileWidth * l.tileHeight;
    // A picture of 1000 x 700 may have tiles up to 1024 wide and 768 high. The last test ties the
    // tile to the file's size as well, since the tile sizes the scratch buffer.
    if (l.tileWidth > roundUp(l.width, 256) || l.tileHeight > roundUp(l.height, 256) ||
        tilePixels > std::max<uint64_t>(l.width * l.height, 65536) * 4 ||
        tilePixels > fileSize * kMaxPixelsPerByte)
        return "a tile larger than its image";
    if (l.across * l.down > kMaxTiles)
        return "an image of too many tiles";
    return nullptr;
}

// Lets a unique_ptr free the decoder when fail() throws in the middle of a tile.
struct JxlDecoderDeleter {
    void operator()(JxlDecoder *d) const { JxlDecoderDestroy(d); }
};
// The runner must outlive the decoders that use it: readDngImage holds it for the whole picture,
// while a decoder lives for one tile.
struct JxlRunnerDeleter {
    void operator()(void *r) const { JxlThreadParallelRunnerDestroy(r); }
};

// One JPEG XL tile into `out` (xsize x ysize x samples floats).
void decodeJxlTile(const uint8_t *data, size_t size, void *runner, int samples, uint64_t maxWidth,
                   uint64_t maxHeight, std::vector<float> &out, JxlBasicInfo &info)
{
    std::unique_ptr<JxlDecoder, JxlDecoderDeleter> dec(JxlDecoderCreate(nullptr));
    if (!dec || JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner) != JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS)
        fail("a JPEG XL tile that does not decode");
    // The whole tile is handed over at once and the input closed, so a tile cut short cannot wait
    // for more data: it ends in the failing branch below.
    JxlDecoderSetInput(dec.get(), data, size);
    JxlDecoderCloseInput(dec.get());
    // Asks for native floats with rows packed without padding, which the copy in readDngImage
    // counts on. Integer samples come out with their full range mapped to 0..1, and the caller
    // scales them back.
    const JxlPixelFormat format{uint32_t(samples), JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
        if (status == JXL_DEC_SUCCESS)
            return;
        // The basic info arrives before the decoder asks for a buffer, so the size is known and
        // checked by the time the next branch allocates from it.
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS)
                fail("a JPEG XL tile's header unreadable");
            // The codestream's own size must fit its tile: it sizes the buffer.
            if (info.xsize == 0 || info.ysize == 0 || info.xsize > maxWidth || info.ysize > maxHeight)
                fail("a JPEG XL tile larger than its place in the image");
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            out.assign(size_t(info.xsize) * size_t(info.ysize) * size_t(samples), 0.0f);
            if (JxlDecoderSetImageOutBuffer(dec.get(), &format, out.data(), out.size() * sizeof(float)) !=
                JXL_DEC_SUCCESS)
                fail("a JPEG XL tile of a format not handled");
        } else if (status != JXL_DEC_FULL_IMAGE) {
            fail("a JPEG XL tile that does not decode");
        }
    }
}

// Widens a 16-bit float by moving its fields. The exponent bias goes from 15 to 127, hence the
// 112: 0x3C00 has exponent 15, which becomes 127, the value 1.0.
float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h >> 15) << 31;
    int exponent = (h >> 10) & 0x1f;
    uint32_t mantissa = h & 0x3ff;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // A subnormal has no leading one, so the mantissa is shifted until one appears and the
            // exponent drops with each shift. For 0x0001 that takes 10 shifts: the exponent ends
            // at -9, is stored as 103 and gives 2^-24.
            exponent = 1;
            while (!(mantissa & 0x400)) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3ff;
            bits = sign | uint32_t(exponent + 112) << 23 | mantissa << 13;
        }
    } else if (exponent == 31) {
        // Infinity and NaN keep an exponent of all ones; the mantissa is carried over, so a NaN
        // stays a NaN.
        bits = sign | 0x7f800000u | mantissa << 13;
    } else {
        bits = sign | uint32_t(exponent + 112) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Uncompressed or inflated bytes of one piece into float values.
void unpackPiece(const uint8_t *p, size_t size, const Layout &l, bool little, int predictor, uint64_t pw,
                 uint64_t ph, std::vector<float> &out)
{
    const int bytes = l.bits / 8;
    const uint64_t rowValues = pw * uint64_t(l.samples);
    // Checked before the first read: the row copies below rely on `p` holding `ph` full rows.
    // Extra bytes at the end are ignored.
    if (uint64_t(size) < rowValues * ph * uint64_t(bytes))
        fail("image data cut short");
    std::vector<uint8_t> row(size_t(rowValues) * size_t(bytes));
    out.resize(size_t(rowValues * ph));
    for (uint64_t y = 0; y < ph; ++y) {
        // Works on a copy of the row, as undoing the predictor changes bytes in place and the
        // source is read-only.
        std::memcpy(row.data(), p + y * row.size(), row.size());
        if (predictor == 3) {
            // Floating-point predictor: bytes differenced across the row, then
            // stored as planes from the most significant byte down.
            for (size_t i = 1; i < row.size(); ++i)
                row[i] = uint8_t(row[i] + row[i - 1]);
            std::vector<uint8_t> shuffled(row.size());
            for (uint64_t i = 0; i < rowValues; ++i)
                for (int b = 0; b < bytes; ++b)
                    shuffled[i * uint64_t(bytes) + uint64_t(b)] = row[uint64_t(b) * rowValues + i];
            row.swap(shuffled);
        }
        // Regrouping the planes has put the most significant byte first, whatever the byte order
        // of the file.
        const bool bigValues = predictor == 3 ? true : !little;
        for (uint64_t i = 0; i < rowValues; ++i) {
            const uint8_t *v = row.data() + i * uint64_t(bytes);
            uint32_t raw = 0;
            // Builds the value from the most significant byte down: the little-endian bytes 0x34
            // 0x12 take 0x12 first, shifted by 8, then 0x34, giving 0x1234.
            for (int b = 0; b < bytes; ++b)
                raw |= uint32_t(v[bigValues ? b : bytes - 1 - b]) << (8 * (bytes - 1 - b));
            float value;
            if (l.isFloat && bytes == 4)
                std::memcpy(&value, &raw, 4);
            else if (l.isFloat && bytes == 2)
                value = halfToFloat(uint16_t(raw));
            else
                value = float(raw);
            out[size_t(y * rowValues + i)] = value;
        }
        if (predictor == 2 && !l.isFloat)
            for (uint64_t i = uint64_t(l.samples); i < rowValues; ++i) {
                // Each value is a difference from the same channel one pixel to the left, wrapping
                // at the sample size: in 8 bits, 250 followed by a stored 10 gives 260 & 255 = 4.
                // Going left to right matters, as the left neighbour must already be restored.
                // Sums through float are exact because values stay below 65536.
                const uint32_t mask = bytes == 2 ? 0xffffu : 0xffu;
                out[size_t(y * rowValues + i)] =
                    float((uint32_t(out[size_t(y * rowValues + i)]) +
                           uint32_t(out[size_t(y * rowValues + i - uint64_t(l.samples))])) &
                          mask);
            }
    }
}

} // namespace

// True for JPEG XL, deflate and uncompressed floating-point data. A missing compression tag counts
// as uncompressed and a missing sample format as integer; a file without a raw directory gives
// false.
bool needsOwnDngReader(const tiff::TiffFile &file)
{
    const tiff::TiffFile::Directory *d = tiff::rawDirectory(file);
    if (!d)
        return false;
    const uint64_t compression = file.integer(*d, kCompression, 1);
    return compression == kJpegXl || compression == kDeflate ||
           (compression == 1 && file.integer(*d, kSampleFormat, 1) == 3);
}

// Returns an empty string when nothing is found amiss, which includes a file without a raw
// directory, and otherwise the reason. It compares sizes and offsets without decoding picture
// data.
std::string checkDngExtents(const tiff::TiffFile &file)
{
    const tiff::TiffFile::Directory *d = tiff::rawDirectory(file);
    if (!d)
        return {};
    const Layout l = layoutOf(file, *d);
    if (const char *reason = unboundedLayout(l, file.integer(*d, kCompression, 1), file.fileSize()))
        return reason;
    const uint64_t n = l.across * l.down;
    // Both lists must reach n entries before the loop below indexes them; longer lists are
    // accepted.
    if (n == 0 || l.offsets.size() < n || l.counts.size() < n)
        return "the image's strips or tiles are missing";
    const bool uncompressed = file.integer(*d, kCompression, 1) == 1;
    const uint64_t pieceBytes = l.tileWidth * l.tileHeight * uint64_t(l.samples) * uint64_t(l.bits) / 8;
    for (uint64_t i = 0; i < n; ++i) {
        // The offset is tested first so that the subtraction cannot wrap; adding offset and count
        // instead could.
        if (l.offsets[i] > file.fileSize() || l.counts[i] > file.fileSize() - l.offsets[i])
            return kEndsBeforeItsPicture;
        // The last strip may be shorter.
        if (uncompressed && l.tileWidth == l.width && i + 1 == n) {
            // With 1000 rows in strips of 300 there are 4 strips, and the last needs 1000 - 3 *
            // 300 = 100 rows.
            const uint64_t rows = l.height - (n - 1) * l.tileHeight;
            if (l.counts[i] < l.width * rows * uint64_t(l.samples) * uint64_t(l.bits) / 8)
                return kEndsBeforeItsPicture;
        } else if (uncompressed && l.counts[i] < pieceBytes) {
            return kEndsBeforeItsPicture;
        }
    }
    return {};
}

// Values come back row by row with the samples of a pixel side by side. Integer data keeps its
// stored scale, so 16-bit samples run from 0 to 65535, and floating-point data is passed on
// unscaled. Failures found here are thrown as std::runtime_error.
DngImage readDngImage(const tiff::TiffFile &file, const std::vector<uint8_t> &bytes)
{
    const tiff::TiffFile::Directory *d = tiff::rawDirectory(file);
    if (!d)
        fail("the JPEG XL image's directory is not in the file");
    const Layout l = layoutOf(file, *d);
    const uint64_t compression = file.integer(*d, kCompression, 1);
    const bool jxl = compression == kJpegXl;
    if (l.samples < 1 || l.samples > 4 || l.width == 0 || l.height == 0)
        fail(jxl ? "a JPEG XL image of a shape not handled" : "an image of a shape not handled");
    // Every size below comes from the header: all are bounded before anything is allocated.
    if (const char *reason = unboundedLayout(l, compression, bytes.size()))
        fail(reason);
    const uint64_t n = l.across * l.down;
    if (n < 1 || l.offsets.size() < n || l.counts.size() < n)
        fail(jxl ? "a JPEG XL image with no tiles" : "an image with no tiles");
    const uint64_t pixels = l.width * l.height;
    // unpackPiece divides the bits by 8 to step through the bytes, so sizes such as 12 bits are
    // refused here. A JPEG XL tile carries its own depth and is exempt.
    if (!jxl && !(l.bits == 8 || l.bits == 16 || (l.isFloat && (l.bits == 16 || l.bits == 32))))
        fail("an image of a sample size not handled");
    ensureMemoryFor((pixels * 2 + l.tileWidth * l.tileHeight) * uint64_t(l.samples) * sizeof(float));

    DngImage image;
    image.width = int(l.width);
    image.height = int(l.height);
    image.samples = l.samples;
    image.isFloat = l.isFloat;
    image.bits = l.bits;
    // Starts at 0 because a JPEG XL tile may be smaller than its place, and what it does not cover
    // keeps this value.
    image.values.assign(size_t(pixels) * size_t(l.samples), 0.0f);

    std::unique_ptr<void, JxlRunnerDeleter> runner;
    if (jxl)
        runner.reset(
            JxlThreadParallelRunnerCreate(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
    const int predictor = int(file.integer(*d, 317, 1));
    if (!jxl && predictor != 1 && predictor != 2 && predictor != 3)
        fail("an image of a predictor not handled");
    std::vector<float> piece;
    std::vector<uint8_t> inflated;
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t offset = l.offsets[i], count = l.counts[i];
        // The limit of 2^31 bytes lets the count fit zlib's uLong even where that has 32 bits.
        if (count < 1 || count > 2147483648ull)
            fail(jxl ? "a JPEG XL tile of no length" : "a piece of image data of no length");
        if (offset > bytes.size() || count > bytes.size() - offset)
            fail(jxl ? "a JPEG XL tile cut short" : "image data cut short");
        const uint8_t *data = bytes.data() + offset;
        // Pieces run left to right, then down: with 4 across, piece 5 sits in column 1 of row 1.
        // As i stays below n, x0 and y0 lie inside the picture and the subtractions from its sides
        // further on cannot wrap.
        const uint64_t x0 = (i % l.across) * l.tileWidth, y0 = (i / l.across) * l.tileHeight;
        uint64_t pw = l.tileWidth, ph = l.tileHeight;
        float scale = 1.0f;
        if (jxl) {
            JxlBasicInfo info{};
            decodeJxlTile(data, size_t(count), runner.get(), l.samples, l.tileWidth, l.tileHeight, piece,
                          info);
            // From here on the size in the codestream replaces the tile's, since it is the row
            // length of `piece`.
            pw = info.xsize;
            ph = info.ysize;
            // Brings integer samples from 0..1 back to their own range: 12 bits give a factor of
            // 4095. Floating-point samples keep a factor of 1.
            if (!l.isFloat && info.exponent_bits_per_sample == 0)
                scale = float(std::pow(2.0, std::min<uint32_t>(info.bits_per_sample, 31)) - 1.0);
        } else if (compression == kDeflate) {
            const uint64_t want = pw * ph * uint64_t(l.samples) * uint64_t(l.bits / 8);
            // Refused before the buffer grows: a 256 x 256 tile of one 16-bit sample wants 131072
            // bytes, which takes at least 128 compressed bytes at 1032 to 1.
            if (want > count * kMaxInflation)
                fail("deflate data too short for its tile");
            inflated.resize(size_t(want));
            uLongf got = uLongf(want);
            // `got` goes in as the room available and comes back as the bytes produced, so a
            // stream that ends early is caught by the comparison.
            if (uncompress(inflated.data(), &got, data, uLong(count)) != Z_OK || got != want)
                fail("deflate data that does not inflate");
            unpackPiece(inflated.data(), size_t(got), l, file.littleEndian(), predictor, pw, ph, piece);
        } else {
            // The last strip of an uncompressed image may hold fewer rows.
            if (l.tileWidth == l.width)
                ph = std::min(ph, l.height - y0);
            // Passes predictor 1 whatever the tag says, so uncompressed bytes are taken as plain
            // values.
            unpackPiece(data, size_t(count), l, file.littleEndian(), 1, pw, ph, piece);
        }
        // Cuts off what a tile holds beyond the right and bottom edges: at x0 = 768 in a picture
        // 1000 wide, 232 columns of a 256-wide tile are copied. The source index still steps by
        // `pw`, the full row length.
        const uint64_t cw = std::min(pw, l.width - x0), ch = std::min(ph, l.height - y0);
        for (uint64_t y = 0; y < ch; ++y)
            for (uint64_t x = 0; x < cw; ++x)
                for (int c = 0; c < l.samples; ++c)
                    image.values[size_t(((y0 + y) * l.width + x0 + x) * uint64_t(l.samples) + uint64_t(c))] =
                        piece[size_t((y * pw + x) * uint64_t(l.samples) + uint64_t(c))] * scale;
    }
    return image;
}
