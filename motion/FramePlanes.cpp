/*
 * Sorts a frame's pixel format into one of three routes and fills 16-bit planes from it. Planar
 * frames are copied row by row or in one block, semi-planar ones have their chroma pairs split and
 * their padding bits shifted away, and the rest are converted first and then copied as planar. The
 * colour facts are set before the route is chosen, while bit depth and chroma size depend on the
 * route. Output vectors and the scaler come from the caller, so passing the same ones again lets
 * their memory and setup be reused.
 */
#include "motion/FramePlanes.h"

#include "motion/ClipErrors.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace {

enum class Layout { SemiPlanar, Planar, Converted };

// The order of the tests matters. NV12 also carries the planar flag and has no shift, so it would
// pass the planar test and then be read from a third plane it does not have.
Layout layoutOf(const AVPixFmtDescriptor *d)
{
    // Big-endian samples cannot be copied as they are.
    if (!d || (d->flags & AV_PIX_FMT_FLAG_BE))
        return Layout::Converted;
    const bool rgb = d->flags & AV_PIX_FMT_FLAG_RGB;
    const bool planar = d->flags & AV_PIX_FMT_FLAG_PLANAR;
    if (!rgb && d->nb_components == 3 && d->comp[0].plane == 0 && d->comp[1].plane == 1 &&
        d->comp[2].plane == 1 && d->comp[0].depth <= 12)
        return Layout::SemiPlanar;
    // Asking for at least three components lets YUV with alpha through, and its alpha plane is
    // simply not copied. Grey formats have fewer components and packed YUV lacks the planar flag,
    // so both are converted.
    if (planar && !rgb && d->nb_components >= 3 && d->comp[0].depth <= 12 && d->comp[0].shift == 0)
        return Layout::Planar;
    return Layout::Converted;
}

int chromaLayoutOf(const AVPixFmtDescriptor *d)
{
    if (d->log2_chroma_w > 0 && d->log2_chroma_h > 0)
        return 0;
    if (d->log2_chroma_w > 0)
        return 1;
    return 2;
}

// Divides by a power of two, rounding up. The right shift of a negative number rounds down, so
// 1921 becomes -1921 >> 1 = -961 and then 961, where a plain shift would give 960 and lose the
// last chroma column.
int roundUpShift(int size, int shift)
{
    return -((-size) >> shift);
}

// Appends a plane's rows to out in one pass: no zero fill before the copy, and
// the memory out already holds is reused.
template <class Sample>
void appendRows(const std::uint8_t *data, int lineSize, int width, int height,
                std::vector<std::uint16_t> &out)
{
    const std::size_t rowSamples = std::size_t(width);
    const std::size_t count = rowSamples * std::size_t(height);
    out.clear();
    out.reserve(count);
    // Rows without padding form one block and are copied together. A negative line size, which
    // FFmpeg uses for bottom-up pictures, becomes a huge number in this cast and so takes the row
    // loop, where the signed offset steps backwards correctly.
    if (std::size_t(lineSize) == rowSamples * sizeof(Sample)) {
        const auto *first = reinterpret_cast<const Sample *>(data);
        out.insert(out.end(), first, first + count);
        return;
    }
    for (int row = 0; row < height; ++row) {
        const auto *first = reinterpret_cast<const Sample *>(data + std::ptrdiff_t(row) * lineSize);
        out.insert(out.end(), first, first + rowSamples);
    }
}

// Depth counts the bits in use, not the storage: 9 to 12 bits still take two bytes a sample. Bytes
// are widened to 16 bits without scaling, so code 235 stays 235.
void copyPlane(const std::uint8_t *data, int lineSize, int width, int height, int depth,
               std::vector<std::uint16_t> &out)
{
    if (depth <= 8)
        appendRows<std::uint8_t>(data, lineSize, width, height, out);
    else
        appendRows<std::uint16_t>(data, lineSize, width, height, out);
}

// memcpy reads the sample without needing the pointer to be aligned for 16-bit access.
std::uint16_t word(const std::uint8_t *p)
{
    std::uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

} // namespace

// An empty result means the file names no matrix known here; ycbcrCoefficients then assumes
// BT.2020 unless the user has picked one.
std::string matrixName(int colourSpace)
{
    switch (colourSpace) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return "BT.601";
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return "BT.2020";
    case AVCOL_SPC_BT709:
        return "BT.709";
    default:
        return {};
    }
}

void copyFramePlanes(const AVFrame &frame, VideoFrame &out, SwsContext *&scaler, const std::string &path)
{
    const auto format = AVPixelFormat(frame.format);
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
    const Layout layout = layoutOf(desc);
    const int width = frame.width;
    const int height = frame.height;

    out.width = width;
    out.height = height;
    out.fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    out.matrix = matrixName(frame.colorspace);
    out.chromaLocation = frame.chroma_location;

    if (layout == Layout::Converted) {
        // The cached context is kept while the parameters match and is replaced by FFmpeg when
        // they change, so the caller's pointer must take the returned value. Width and height stay
        // the same; only the pixel layout changes.
        scaler = sws_getCachedContext(scaler, width, height, format, width, height, AV_PIX_FMT_YUV444P10LE,
                                      SWS_POINT, nullptr, nullptr, nullptr);
        if (!scaler)
            throwClipError(path, "its frames are in a layout that cannot be read");
        AVFrame *converted = av_frame_alloc();
        // Format and size have to be set before av_frame_get_buffer, which works out the planes
        // from them.
        if (converted) {
            converted->format = AV_PIX_FMT_YUV444P10LE;
            converted->width = width;
            converted->height = height;
        }
        if (!converted || av_frame_get_buffer(converted, 0) < 0) {
            av_frame_free(&converted);
            throwClipError(path, "its frames are in a layout that cannot be read");
        }
        sws_scale(scaler, frame.data, frame.linesize, 0, height, converted->data, converted->linesize);
        out.bitDepth = 10;
        out.chromaLayout = 2;
        out.chromaWidth = width;
        out.chromaHeight = height;
        copyPlane(converted->data[0], converted->linesize[0], width, height, 10, out.y);
        copyPlane(converted->data[1], converted->linesize[1], width, height, 10, out.cb);
        copyPlane(converted->data[2], converted->linesize[2], width, height, 10, out.cr);
        av_frame_free(&converted);
        return;
    }

    // The descriptor cannot be null from here on, because layoutOf sends a null one to the
    // converted route.
    const int depth = desc->comp[0].depth;
    out.bitDepth = depth;
    out.chromaLayout = chromaLayoutOf(desc);
    out.chromaWidth = roundUpShift(width, desc->log2_chroma_w);
    out.chromaHeight = roundUpShift(height, desc->log2_chroma_h);

    if (layout == Layout::Planar) {
        copyPlane(frame.data[0], frame.linesize[0], width, height, depth, out.y);
        copyPlane(frame.data[1], frame.linesize[1], out.chromaWidth, out.chromaHeight, depth, out.cb);
        copyPlane(frame.data[2], frame.linesize[2], out.chromaWidth, out.chromaHeight, depth, out.cr);
        return;
    }

    // Semi-planar: luma, then Cb and Cr interleaved in plane 1, high-aligned above 8 bits.
    const int shift = desc->comp[0].shift;
    out.y.resize(std::size_t(width) * std::size_t(height));
    for (int row = 0; row < height; ++row) {
        const std::uint8_t *src = frame.data[0] + std::ptrdiff_t(row) * frame.linesize[0];
        std::uint16_t *dst = out.y.data() + std::size_t(row) * std::size_t(width);
        for (int x = 0; x < width; ++x)
            dst[x] = depth <= 8 ? src[x] : std::uint16_t(word(src + 2 * x) >> shift);
    }
    const int cw = out.chromaWidth;
    const int ch = out.chromaHeight;
    // The descriptor's offsets settle which sample of a pair is Cb, so NV12 and NV21 share this
    // loop. NV12 has offsets 0 and 1 with a step of 2; P010 has 0 and 2 with a step of 4.
    const int cbOffset = desc->comp[1].offset;
    const int crOffset = desc->comp[2].offset;
    const int step = desc->comp[1].step;
    out.cb.resize(std::size_t(cw) * std::size_t(ch));
    out.cr.resize(out.cb.size());
    for (int row = 0; row < ch; ++row) {
        const std::uint8_t *src = frame.data[1] + std::ptrdiff_t(row) * frame.linesize[1];
        const std::size_t base = std::size_t(row) * std::size_t(cw);
        for (int x = 0; x < cw; ++x) {
            const std::uint8_t *sample = src + std::ptrdiff_t(x) * step;
            if (depth <= 8) {
                out.cb[base + x] = sample[cbOffset];
                out.cr[base + x] = sample[crOffset];
            } else {
                out.cb[base + x] = std::uint16_t(word(sample + cbOffset) >> shift);
                out.cr[base + x] = std::uint16_t(word(sample + crOffset) >> shift);
            }
        }
    }
}
