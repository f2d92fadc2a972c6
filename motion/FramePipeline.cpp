/*
 * Turns one decoded frame into finished bytes by recording compute passes and carrying them out in
 * one run call. Both output calls keep the same order: reset the graph, let grade upload the
 * planes and record the grading pass, add effects if wanted, record the output passes, trim, run,
 * then check what came back. setLattice has to supply a lattice first, because grade throws
 * without one. The lattice volume in m_look is kept between frames, while plane and output images
 * are requested anew for each. The inherited size member gives the extent of the next pass, so it
 * is assigned before each dispatch.
 */
#include "motion/FramePipeline.h"

#include "motion/MotionLook.h"
#include "motion/VideoFrame.h"
#include "platform/ScalarMaths.h"
#include "shaders/blocks/MotionBlocks.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

using compute::PixelFormat;

[[noreturn]] void fail(const char *text)
{
    throw std::runtime_error(text);
}

bool anyEffect(const EffectsParams &e)
{
    return e.bloomOn || e.hazeAmount > 0 || e.glowOn || e.halationOn;
}

// FFmpeg's chroma sample locations.
enum : int { LocLeft = 1, LocCenter = 2, LocTopLeft = 3, LocTop = 4, LocBottomLeft = 5, LocBottom = 6 };

// Must pass before grade uploads, since the uploads take raw pointers with byte counts worked out
// from these vectors. The tests for sizes below 1 come first, so the casts to size_t see no
// negative number and the later divisions by width and height have no zero divisor.
void checkPlanes(const VideoFrame &f)
{
    if (f.width < 1 || f.height < 1 || f.chromaWidth < 1 || f.chromaHeight < 1 ||
        f.y.size() != std::size_t(f.width) * std::size_t(f.height) ||
        f.cb.size() != std::size_t(f.chromaWidth) * std::size_t(f.chromaHeight) || f.cr.size() != f.cb.size())
        fail("the frame's planes do not match its size");
}

// Reads the returned bytes as 16-bit samples. count is in samples, so 1920 x 1080 luma must come
// back as 4,147,200 bytes.
std::vector<std::uint16_t> words(const QByteArray &bytes, std::size_t count)
{
    if (std::size_t(bytes.size()) != count * 2)
        fail("the frame came back with the wrong size");
    // Copied in one pass, without zeroing the samples first.
    const auto *first = reinterpret_cast<const std::uint16_t *>(bytes.constData());
    return std::vector<std::uint16_t>(first, first + count);
}

} // namespace

// Combines the user's choices with what the frame says about itself: an explicit levels or matrix
// choice wins, and the frame's own value is used otherwise.
FrameCoding ycbcrCoefficients(const VideoFrame &frame, int levels, int matrix, video::LogType logType)
{
    FrameCoding c;
    c.bitDepth = frame.bitDepth;
    c.chromaLayout = frame.chromaLayout;
    c.fullRange = levels == LevelsFromFile ? frame.fullRange : levels == LevelsFull;
    auto set = [&](double kr, double kb, const char *name) {
        c.kr = kr;
        c.kb = kb;
        c.matrixName = name;
    };
    // A frame with no matrix name, or one not listed here, falls through to the last branch. It
    // gets the BT.2020 weights and a name that shows they were assumed.
    const std::string tag = matrix == MatrixBT2020  ? "BT.2020"
                            : matrix == MatrixBT709 ? "BT.709"
                            : matrix == MatrixBT601 ? "BT.601"
                                                    : frame.matrix;
    if (tag == "BT.2020")
        set(maths::lumaRed<double>, maths::lumaBlue<double>, "BT.2020");
    else if (tag == "BT.709")
        set(0.2126, 0.0722, "BT.709");
    else if (tag == "BT.601")
        set(0.299, 0.114, "BT.601");
    else
        set(maths::lumaRed<double>, maths::lumaBlue<double>, "BT.2020 (assumed)");
    switch (frame.chromaLocation) {
    case LocCenter:
        c.sitingX = 0.5, c.sitingY = 0.5;
        break;
    case LocTopLeft:
        c.sitingX = 0, c.sitingY = 0;
        break;
    case LocTop:
        c.sitingX = 0.5, c.sitingY = 0;
        break;
    case LocBottomLeft:
        c.sitingX = 0, c.sitingY = 1;
        break;
    case LocBottom:
        c.sitingX = 0.5, c.sitingY = 1;
        break;
    default:
        // An unspecified location is treated like LocLeft: level with the left luma column,
        // halfway between two luma rows.
        c.sitingX = 0, c.sitingY = 0.5;
        break;
    }
    // The layout overrides the location just chosen. With 4:4:4 each chroma sample has its own
    // luma pixel, so both offsets are zero. With 4:2:2 there is a chroma row for each luma row, so
    // only the vertical offset is cleared and the horizontal one stays.
    if (frame.chromaLayout == 2)
        c.sitingX = 0, c.sitingY = 0;
    else if (frame.chromaLayout == 1)
        c.sitingY = 0;
    c.logType = logType;
    return c;
}

FramePipeline::FramePipeline(std::unique_ptr<compute::Executor> executor) : FilmGraph(std::move(executor)) {}

FramePipeline::FramePipeline(QRhi *rhi) : FilmGraph(rhi) {}

// m_look is owned by this class and not by the per-frame images, so it is released here, while the
// base graph still exists.
FramePipeline::~FramePipeline()
{
    m_latticeRgba.clear();
    if (m_look)
        release(m_look);
}

// Stores the lattice for the next grade call and does no GPU upload itself. A size of 33 needs 33
// x 33 x 33 x 3 = 107,811 floats. Size 0 with no colours is accepted and leaves the pipeline
// unbaked, so grade will refuse to run; size 1 is rejected.
void FramePipeline::setLattice(const LutLattice &lattice)
{
    const std::size_t n = std::size_t(std::max(lattice.size, 0));
    if (lattice.size == 1 || lattice.colours.size() != n * n * n * 3)
        fail("the print look's lattice has the wrong size");
    m_latticeRgba = video::latticeRgba(lattice);
    // The volume's dimensions are fixed when it is made, so a new size drops it and grade makes
    // another. A lattice of the same size is written into the existing volume.
    if (lattice.size != m_latticeSize && m_look) {
        release(m_look);
        m_look = nullptr;
    }
    m_latticeSize = lattice.size;
    m_latticeDirty = true;
}

// Records the grading pass and returns its picture, which holds results only after the caller's
// run. The parameter is named out because one named size would hide the inherited member set
// below.
compute::Image *FramePipeline::grade(const VideoFrame &frame, const FrameCoding &coding, QSize out, int mode)
{
    if (m_latticeSize < 1)
        fail("the print look has not been baked yet");
    checkPlanes(frame);
    const QSize lumaSize(frame.width, frame.height);
    const QSize chromaSize(frame.chromaWidth, frame.chromaHeight);
    compute::Image *planes[3] = {image(PixelFormat::R16, lumaSize, false),
                                 image(PixelFormat::R16, chromaSize, false),
                                 image(PixelFormat::R16, chromaSize, false)};
    upload(planes[0], frame.y.data(), frame.y.size() * 2);
    upload(planes[1], frame.cb.data(), frame.cb.size() * 2);
    upload(planes[2], frame.cr.data(), frame.cr.size() * 2);

    const int n = m_latticeSize;
    if (!m_look) {
        m_look = ownedVolume(PixelFormat::RGBA32F, QSize(n, n), n);
        if (!m_look)
            fail("cannot make the look's texture");
        // A newly made volume has no contents, so the lattice must go up whatever the flag said
        // before.
        m_latticeDirty = true;
    }
    if (m_latticeDirty) {
        uploadNow(m_look, m_latticeRgba.data(), m_latticeRgba.size() * sizeof(float));
        m_latticeDirty = false;
    }

    const bool eightBit = coding.bitDepth < 9;
    MotionGradeBlock u;
    u.sizes = {float(frame.width), float(frame.height), float(frame.chromaWidth), float(frame.chromaHeight)};
    u.chroma = {float(frame.chromaWidth) / float(frame.width),
                float(frame.chromaHeight) / float(frame.height), float(coding.sitingX),
                float(coding.sitingY)};
    // Video range in 8 bits puts luma at 16 to 235 and chroma at 16 to 240 around 128, hence the
    // span of 224. The 10-bit figures are four times these.
    const float white = coding.fullRange ? (eightBit ? 255.0f : 1023.0f) : (eightBit ? 235.0f : 940.0f);
    const float black = coding.fullRange ? 0.0f : (eightBit ? 16.0f : 64.0f);
    const float zero = eightBit ? 128.0f : 512.0f;
    const float span = coding.fullRange ? white : (eightBit ? 224.0f : 896.0f);
    u.levels = {black, white, zero, span};
    // Deeper samples are described on the 10-bit scale used above: 12 bits give a divisor of 4,
    // which takes code 3760 to 940.
    const float divisor = coding.bitDepth > 10 ? std::ldexp(1.0f, coding.bitDepth - 10) : 1.0f;
    u.coding = {divisor, float(coding.kr), float(coding.kb), 0.0f};
    const double ratio = double(frame.width) / double(out.width() < 2 ? 1 : out.width());
    // More taps are used as the picture shrinks. A 3840-pixel frame shown at 1920 has a ratio of 2
    // and gets 2 taps, at 1280 it has a ratio of 3 and gets 3, and at full size it gets 1.
    const int taps = ratio > 2.5 ? 3 : ratio > 1.3 ? 2 : 1;
    u.flags = {coding.fullRange ? 1 : 0, n, mode, taps};
    u.flags2 = {video::usesCodeValues(coding.logType) ? 0 : 1, 0, 0, 0};

    compute::Image *graded = image(PixelFormat::RGBA32F, out, true);
    compute::Buffer *block = uniformsOf(u);
    if (!block)
        fail("cannot make a uniform buffer");
    size = out;
    dispatch("motion_grade",
             {sampled(0, planes[0]), sampled(1, planes[1]), sampled(2, planes[2]), sampled(3, m_look),
              compute::imageStore(4, graded), compute::uniformBuffer(5, block)});
    return graded;
}

std::vector<std::uint8_t> FramePipeline::toScreen(const VideoFrame &frame, const FrameCoding &coding,
                                                  QSize out, int mode, const EffectsParams &effects,
                                                  double *seconds)
{
    reset();
    compute::Image *picture = grade(frame, coding, out, mode);
    // Log footage, mode 1, is shown without effects even when they are switched on.
    if (mode == 0 && anyEffect(effects)) {
        size = out;
        picture = FilmGraph::effects(picture, effects, PixelFormat::RGBA32F);
    }
    compute::Image *screen = image(PixelFormat::RGBA8, out, true);
    size = out;
    dispatch("motion_screen", {sampled(0, picture), compute::imageStore(1, screen)});
    trim();
    // run fills this array, so its length can be checked only afterwards.
    QByteArray bytes;
    const double spent = run({{screen, &bytes}});
    if (seconds)
        *seconds = spent;
    if (std::size_t(bytes.size()) != screen->bytes())
        fail("the frame came back with the wrong size");
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

YCbCrPlanes FramePipeline::toYCbCr(const VideoFrame &frame, const FrameCoding &coding,
                                   const EffectsParams &effects, video::DisplayEncoding display, int layout)
{
    reset();
    const QSize frameSize(frame.width, frame.height);
    compute::Image *picture = grade(frame, coding, frameSize, 0);
    if (anyEffect(effects)) {
        size = frameSize;
        // Above 12 million pixels the effects use half floats, at 8 bytes a pixel in place of 16.
        // A 3840 x 2160 frame has about 8.3 million and keeps full floats; 7680 x 4320 has about
        // 33 million and does not. The qint64 cast keeps the product from overflowing int.
        const bool large = qint64(frame.width) * frame.height > 12000000;
        picture = FilmGraph::effects(picture, effects, large ? PixelFormat::RGBA16F : PixelFormat::RGBA32F);
    }
    const int shiftX = layout == 2 ? 0 : 1;
    const int shiftY = layout == 0 ? 1 : 0;
    // Odd sizes round up so that the last luma column or row still has chroma: a width of 1921
    // gives (1921 + 1) >> 1 = 961. With a shift of 0 the size is unchanged.
    const QSize chromaSize((frame.width + (1 << shiftX) - 1) >> shiftX,
                           (frame.height + (1 << shiftY) - 1) >> shiftY);
    compute::Image *y = image(PixelFormat::R16, frameSize, true);
    compute::Image *cb = image(PixelFormat::R16, chromaSize, true);
    compute::Image *cr = image(PixelFormat::R16, chromaSize, true);
    MotionEncodeBlock u;
    u.coding = {float(1.0 / video::displayGamma(display)), display == 3 ? 1.0f : 0.0f, 0.0f, 0.0f};
    u.chroma = {shiftX, shiftY, 0, 0};
    compute::Buffer *block = uniformsOf(u);
    if (!block)
        fail("cannot make a uniform buffer");
    size = frameSize;
    dispatch("motion_luma",
             {sampled(0, picture), compute::imageStore(1, y), compute::uniformBuffer(2, block)});
    // Cb and Cr are written by one pass over the smaller chroma grid. It reads the full-size
    // picture, not the luma pass's result.
    size = chromaSize;
    dispatch("motion_chroma", {sampled(0, picture), compute::imageStore(1, cb), compute::imageStore(2, cr),
                               compute::uniformBuffer(3, block)});
    trim();
    QByteArray yBytes, cbBytes, crBytes;
    run({{y, &yBytes}, {cb, &cbBytes}, {cr, &crBytes}});
    YCbCrPlanes planes;
    planes.y = words(yBytes, std::size_t(frame.width) * std::size_t(frame.height));
    const std::size_t chromaCount = std::size_t(chromaSize.width()) * std::size_t(chromaSize.height());
    planes.cb = words(cbBytes, chromaCount);
    planes.cr = words(crBytes, chromaCount);
    planes.chromaSize = chromaSize;
    return planes;
}
