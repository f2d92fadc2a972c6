// The second RAW-decoding road: LibRaw for what it reads, our own DNG reading
// for what LibRaw 0.20 cannot (JPEG XL tiles, deflate, uncompressed float).

#include "platform/Matrix3.h"
#include "platform/UnsetBuffer.h"
#include "raw/DecodeError.h"
#include "raw/MemoryCheck.h"
#include "raw/RawRoads.h"
#include "raw/dng/DngImage.h"
#include "raw/libraw/ShotData.h"
#include "raw/tiff/LibRawChecks.h"
#include "tiff/TiffFile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

// A float sample as a fraction of white: one that is not a number (or minus
// infinity) reads as black, and plus infinity or the format's largest value
// (where a converter's overflow ends) as white, so that no damaged sample
// reaches the filters, which would spread it, or the meters.
float soundFraction(float sample, float black, float range, float largest)
{
    if (std::isnan(sample) || sample == -INFINITY)
        return 0.0f;
    if (sample >= largest)
        return 1.0f;
    return (sample - black) / range;
}

// Linear samples that hold nothing of the picture (not a number, infinite,
// or at the format's largest value, where a converter's overflow ends) read
// as the sound samples above and below them in their column: a band of them
// read as black or white would move the meters and the matched look of the
// whole picture. They are marked NaN in `linear`.
void fillDamagedFromColumns(std::vector<float> &linear, int width, int height)
{
    const size_t w = size_t(width), h = size_t(height);
    for (size_t x = 0; x < w; ++x)
        for (size_t c = 0; c < 3; ++c) {
            const auto at = [&](size_t y) -> float & { return linear[(y * w + x) * 3 + c]; };
            size_t y = 0;
            while (y < h) {
                if (!std::isnan(at(y))) {
                    ++y;
                    continue;
                }
                const size_t first = y;
                while (y < h && std::isnan(at(y)))
                    ++y;
                const bool above = first > 0, below = y < h;
                const float a = above ? at(first - 1) : 0.0f, b = below ? at(y) : 0.0f;
                for (size_t k = first; k < y; ++k) {
                    const float t = float(k - first + 1) / float(y - first + 1);
                    at(k) = above && below ? a + (b - a) * t : above ? a : b;
                }
            }
        }
}

// The largest finite value of a float sample of so many bits.
float largestFloat(int bits)
{
    return bits == 16 ? 65504.0f : FLT_MAX;
}

std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    if (size <= 0)
        return {};
    ensureMemoryFor(uint64_t(size));
    std::vector<uint8_t> bytes = unset::largeVector<uint8_t>(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char *>(bytes.data()), size);
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

const Matrix3 &xyzToSrgb()
{
    static const Matrix3 m = matrixFromRows({3.2404542, -1.5371385, -0.4985314, -0.969266, 1.8760108,
                                             0.041556, 0.0556434, -0.2040259, 1.0572252});
    return m;
}

// Our own reading of a DNG's raw image, with its metadata from its own tags.
RawMosaic readOwnDng(const std::string &path, const tiff::TiffFile &tiff, const std::vector<uint8_t> &bytes)
{
    RawMosaic m;
    m.decoder = "libraw";
    fillFromDngTags(tiff, m);
    const tiff::TiffFile::Directory *raw = tiff::rawDirectory(tiff);
    const bool jxl = raw && tiff.integer(*raw, 259, 1) == 52546;
    DngImage image;
    try {
        image = readDngImage(tiff, bytes);
    } catch (const std::exception &e) {
        throwDecodeError(path, e.what());
    }
    m.width = image.width;
    m.height = image.height;
    const bool hasPattern =
        raw && tiff.integer(*raw, 262, 0) == 32803 && tiff.integers(*raw, 33422, 36).size() >= 4;
    bool folded = false; // the BaselineExposure lies in the samples
    if (image.samples == 1) {
        if (!hasPattern)
            throwDecodeError(path, "not a Bayer or X-Trans mosaic (not handled yet)");
        m.samples.resize(image.values.size());
        for (size_t i = 0; i < image.values.size(); ++i) {
            const float v = std::round(image.values[i]);
            const float white = std::isfinite(m.white) ? std::clamp(m.white, 0.0f, 65535.0f) : 65535.0f;
            const bool overflowed = image.isFloat && v >= largestFloat(image.bits);
            m.samples[i] = uint16_t(std::isnan(v) || v == -INFINITY ? 0.0f
                                    : overflowed                    ? white
                                                                    : std::clamp(v, 0.0f, 65535.0f));
        }
    } else if (image.samples >= 3) {
        float black[3], range[3];
        folded = image.isFloat && std::isfinite(m.baselineExposure);
        const float baselineGain = folded ? std::exp2(std::clamp(m.baselineExposure, -16.0f, 16.0f)) : 1.0f;
        if (folded)
            m.baselineExposure = 0.0f;
        const std::vector<double> blacks = tiff.reals(*raw, 50714, 3);
        const std::vector<double> whites = tiff.reals(*raw, 50717, 3);
        for (int c = 0; c < 3; ++c) {
            const float b = size_t(c) < blacks.size() ? floatOf(blacks[size_t(c)])
                                                      : (blacks.empty() ? 0.0f : floatOf(blacks[0]));
            float w = size_t(c) < whites.size() ? floatOf(whites[size_t(c)])
                                                : (whites.empty() ? 0.0f : floatOf(whites[0]));
            black[c] = b;
            if (image.isFloat) {
                if (w == 0.0f)
                    w = 1.0f;
                // Float samples have no headroom above their white: a writer
                // keeping a wider range within it (an HDR merge) carries the
                // shift in BaselineExposure, which belongs to their level.
                range[c] = std::max((w - b) / baselineGain, 0.000001f);
            } else {
                if (whites.empty())
                    w = float(std::pow(2.0, std::min(image.bits, 16)) - 1.0);
                range[c] = std::max(w - b, 1.0f);
            }
        }
        const size_t pixels = size_t(image.width) * size_t(image.height);
        m.linear.resize(pixels * 3);
        const float largest = image.isFloat ? largestFloat(image.bits) : INFINITY;
        bool anyDamaged = false;
        for (size_t i = 0; i < pixels; ++i)
            for (int c = 0; c < 3; ++c) {
                const float v = image.values[i * size_t(image.samples) + size_t(c)];
                const bool damaged = !std::isfinite(v) || v >= largest;
                anyDamaged = anyDamaged || damaged;
                m.linear[i * 3 + size_t(c)] = damaged ? NAN : soundFraction(v, black[c], range[c], largest);
            }
        image.values.clear();
        if (anyDamaged)
            fillDamagedFromColumns(m.linear, m.width, m.height);
        applyOpcodeList2(tiff, m.linear, m.width, m.height);
        for (auto &row : m.pattern)
            for (int &cell : row)
                cell = 0;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                m.pattern[r][c] = 6;
                m.black[r][c] = 0.0f;
            }
        m.patternSize = 2;
        m.white = 1.0f;
    } else {
        throwDecodeError(path,
                         jxl ? "a JPEG XL image neither a single-plane mosaic nor RGB"
                             : "neither a single-plane mosaic nor RGB (LibRaw reads it, Halvex does not)");
    }
    Matrix3 matrix;
    if (!dngColourMatrix(tiff, matrix)) {
        if (m.linear.empty())
            throwDecodeError(path, dngColourMatrixDamaged(tiff)
                                       ? std::string(kDamagedColourMatrix)
                                       : "LibRaw does not know the camera (" + m.make + " " + m.model + ")");
        matrix = xyzToSrgb();
    }
    m.cameraMatrix = matrix;
    // Shot data from LibRaw's parser when it can open the file at all.
    auto rawFile = makeLibRaw();
    if (openWithLibRaw(*rawFile, path) == 0) {
        makerLookName(*rawFile, m);
        keepExifShotFacts(tiff, m);
        if (folded) // LibRaw's parser gives the tag again
            m.baselineExposure = 0.0f;
    }
    return m;
}

// LibRaw reports a read error or damaged data through this, then goes on.
void noteDataError(void *data, const char *, const int offset)
{
    *static_cast<int *>(data) = offset < 0 ? -1 : 1;
}

RawMosaic readThroughLibRaw(const std::string &path, const tiff::TiffFile &tiff)
{
    auto raw = makeLibRaw();
    int dataError = 0; // also keeps LibRaw from printing its own line
    raw->set_dataerror_handler(noteDataError, &dataError);
    if (const int rc = openWithLibRaw(*raw, path); rc != 0)
        throwDecodeError(path, libraw_strerror(rc));
    dataError = 0; // only the picture data's errors count
    // LibRaw reports success on some truncated files: their data is checked here.
    if (tiff.valid())
        if (const std::string reason = checkDngExtents(tiff); !reason.empty())
            throwDecodeError(path, reason);
    libraw_decoder_info_t info{};
    raw->get_decoder_info(&info);
    libraw_data_t &d = raw->imgdata;
    if (d.idata.filters == 0)
        d.params.raw_processing_options &= ~unsigned(LIBRAW_PROCESSING_CONVERTFLOAT_TO_INT);
    const uint64_t pixels = uint64_t(d.sizes.raw_width) * d.sizes.raw_height;
    ensureMemoryFor(pixels * 4 * sizeof(float));
    if (const int rc = raw->unpack(); rc != 0)
        throwDecodeError(path, rc == LIBRAW_IO_ERROR ? kEndsBeforeItsPicture : libraw_strerror(rc));
    if (dataError != 0)
        throwDecodeError(path, dataError < 0 ? kEndsBeforeItsPicture : "the picture data is damaged");

    const libraw_rawdata_t &rd = d.rawdata;
    const bool mosaic = rd.raw_image != nullptr;
    if (mosaic && !(d.idata.filters != 0 && d.idata.colors == 3))
        throwDecodeError(path, "not a Bayer or X-Trans mosaic (not handled yet)");
    if (!mosaic && !(d.idata.filters == 0 && d.idata.colors == 3 &&
                     (rd.color3_image || rd.color4_image || rd.float3_image || rd.float4_image)))
        throwDecodeError(path, "neither a single-plane mosaic nor RGB (LibRaw reads it, Halvex does not)");

    RawMosaic m;
    m.decoder = "libraw";
    m.make = d.idata.make;
    m.model = d.idata.model;
    m.width = d.sizes.raw_width;
    m.height = d.sizes.raw_height;
    const size_t w = size_t(m.width), h = size_t(m.height);
    const unsigned pitch = d.sizes.raw_pitch & ~1u;
    if (mosaic) {
        if (pitch / 2 < w)
            throwDecodeError(path, "not a Bayer or X-Trans mosaic (not handled yet)");
        // Row by row onto the end: each sample is written once, not zeroed first.
        m.samples.reserve(w * h);
        unset::prepare(m.samples.data(), w * h * sizeof(uint16_t));
        for (size_t y = 0; y < h; ++y) {
            const auto *row = reinterpret_cast<const uint16_t *>(
                reinterpret_cast<const uint8_t *>(rd.raw_image) + y * pitch);
            m.samples.insert(m.samples.end(), row, row + w);
        }
    } else {
        const bool isFloat = rd.float3_image || rd.float4_image;
        float black[3], range[3];
        for (int c = 0; c < 3; ++c) {
            if (isFloat) {
                black[c] = d.color.dng_levels.dng_fcblack[c] + d.color.dng_levels.dng_fblack;
                const float white = d.color.dng_levels.dng_whitelevel[c] == 0
                                        ? 1.0f
                                        : float(d.color.dng_levels.dng_whitelevel[c]);
                range[c] = std::max(white - black[c], 0.000001f);
            } else {
                // LibRaw stores the values through its curve (8-bit scans come
                // out 0 to 65535) but keeps the white level of the file's own values.
                black[c] = float(d.color.black + d.color.cblack[c]);
                const float white = float(d.color.curve[std::min(d.color.maximum, 0xffffu)]);
                range[c] = std::max(white - black[c], 1.0f);
            }
        }
        const int components = rd.float3_image || rd.color3_image ? 3 : 4;
        const int componentBytes = isFloat ? 4 : 2;
        const size_t perRow = pitch / size_t(components * componentBytes);
        if (perRow < w)
            throwDecodeError(path,
                             "neither a single-plane mosaic nor RGB (LibRaw reads it, Halvex does not)");
        m.linear.resize(w * h * 3);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t at = (y * perRow + x) * size_t(components) + size_t(c);
                    float v;
                    if (rd.float3_image)
                        v = (&rd.float3_image[0][0])[at];
                    else if (rd.float4_image)
                        v = (&rd.float4_image[0][0])[at];
                    else if (rd.color3_image)
                        v = float((&rd.color3_image[0][0])[at]);
                    else
                        v = float((&rd.color4_image[0][0])[at]);
                    m.linear[(y * w + x) * 3 + size_t(c)] =
                        soundFraction(v, black[c], range[c], isFloat ? FLT_MAX : INFINITY);
                }
        if (tiff.valid())
            applyOpcodeList2(tiff, m.linear, m.width, m.height, opcodesLibRawApplies(tiff));
    }
    m.crop[0] = d.sizes.left_margin;
    m.crop[1] = d.sizes.top_margin;
    m.crop[2] = d.sizes.width;
    m.crop[3] = d.sizes.height;
    // LibRaw 0.20 leaves a DNG's default crop out of its margins.
    if (const tiff::TiffFile::Directory *dir = tiff.valid() ? tiff::rawDirectory(tiff) : nullptr;
        dir && dir->count(50719) && dir->count(50720)) {
        RawMosaic tags;
        fillFromDngTags(tiff, tags);
        if (tags.width == m.width && tags.height == m.height)
            std::copy(tags.crop, tags.crop + 4, m.crop);
    }

    int colour[2][2];
    if (d.idata.filters == 9) {
        m.patternSize = 6;
        // LibRaw 0.20 fills xtrans_abs for Fujifilm files only; elsewhere its
        // xtrans is relative to the visible area.
        bool absolute = false;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                absolute = absolute || d.idata.xtrans_abs[r][c] != 0;
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                m.pattern[r][c] = absolute ? d.idata.xtrans_abs[r][c]
                                           : d.idata.xtrans[((r - d.sizes.top_margin) % 6 + 6) % 6]
                                                           [((c - d.sizes.left_margin) % 6 + 6) % 6];
    } else {
        m.patternSize = 2;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                colour[r][c] = raw->COLOR(r - d.sizes.top_margin, c - d.sizes.left_margin);
                m.pattern[r][c] = colour[r][c] == 3 ? 1 : colour[r][c];
            }
    }
    if (mosaic) {
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                const int k = m.patternSize == 6 ? 1 : std::clamp(colour[r][c], 0, 3);
                float b = float(d.color.cblack[k] + d.color.black);
                if (d.color.cblack[4] && d.color.cblack[5])
                    b += float(d.color.cblack[6 + (unsigned(r) % d.color.cblack[4]) * d.color.cblack[5] +
                                              (unsigned(c) % d.color.cblack[5])]);
                m.black[r][c] = b;
            }
        m.white = float(d.color.maximum);
    } else {
        m.white = 1.0f;
    }

    // A DNG's own colour tags rule its colour: LibRaw 0.20 puts its own
    // matrix for a camera it knows by the DNG's Make and Model in cam_xyz, in
    // place of the file's, whose samples may not be that camera's at all.
    const bool ownMatrix = tiff.valid() && dngColourMatrix(tiff, m.cameraMatrix);
    if (!ownMatrix) {
        bool known = false;
        MatrixRows<double> rows{};
        for (int i = 0; i < 9; ++i) {
            rows[size_t(i)] = d.color.cam_xyz[i / 3][i % 3];
            known = known || rows[size_t(i)] != 0.0;
        }
        if (!known && mosaic)
            throwDecodeError(path, tiff.valid() && dngColourMatrixDamaged(tiff)
                                       ? std::string(kDamagedColourMatrix)
                                       : "LibRaw does not know the camera (" + m.make + " " + m.model + ")");
        m.cameraMatrix = known ? matrixFromRows(rows) : xyzToSrgb();
    }
    // A DNG calibrated under two lights is developed from both of its own
    // matrices, as on the other road.
    if (tiff.valid())
        dngDualIlluminant(tiff, m.dualIlluminant);
    const float R = d.color.cam_mul[0], G = d.color.cam_mul[1], B = d.color.cam_mul[2];
    if (mosaic || (R > 0 && G > 0 && B > 0)) {
        m.asShotNeutral[0] = G / std::max(R, 0.000001f);
        m.asShotNeutral[1] = 1.0f;
        m.asShotNeutral[2] = G / std::max(B, 0.000001f);
    }
    if (ownMatrix) {
        RawMosaic tags;
        tags.asShotNeutral[0] = -1.0f; // left so when the file has no AsShotNeutral
        fillFromDngTags(tiff, tags);
        if (tags.asShotNeutral[0] > 0.0f)
            std::copy(tags.asShotNeutral, tags.asShotNeutral + 3, m.asShotNeutral);
    }
    if (tiff.valid() && dngAsShotNeutralDamaged(tiff))
        std::fill(m.asShotNeutral, m.asShotNeutral + 3, 0.0f);
    makerLookName(*raw, m);
    keepExifShotFacts(tiff, m);
    // Linear integer samples carry a DNG's BaselineExposure in their level,
    // as float ones do: every edit sees the one level whatever the sample
    // format.
    if (!m.linear.empty() && std::isfinite(m.baselineExposure)) {
        const float gain = std::exp2(std::clamp(m.baselineExposure, -16.0f, 16.0f));
        for (float &v : m.linear)
            v *= gain;
        m.baselineExposure = 0.0f;
    }
    return m;
}

} // namespace

RawMosaic readWithLibRaw(const std::string &path)
{
    if (const std::string reason = notARegularFile(path); !reason.empty())
        throwDecodeError(path, reason);
    const std::vector<uint8_t> bytes = readBytes(path);
    const tiff::TiffFile tiff(bytes);
    // Both ways on, LibRaw's and our own DNG reading, take only files whose
    // pictures lie whole inside them.
    for (const std::string &reason : {damagedForLibRawParser(tiff), damagedForLibRawLoader(tiff)})
        if (!reason.empty())
            throwDecodeError(path, reason);
    if (tiff.valid() && needsOwnDngReader(tiff))
        return readOwnDng(path, tiff, bytes);
    return readThroughLibRaw(path, tiff);
}
