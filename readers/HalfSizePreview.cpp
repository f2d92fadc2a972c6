#include "readers/HalfSizePreview.h"

#include "platform/Matrix3.h"
#include "platform/ReleasePages.h"
#include "raw/dng/DngImage.h"
#include "tiff/TiffFile.h"

#include <libraw/libraw.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace thumbs {

namespace {

// LibRaw's OpenMP loops on this thread run on one thread while it lives.
// The half-size development runs beside other work (the decode's workers
// when the matched colour reads its camera JPEG ahead, other thumbnail
// loads): a team of threads there takes about twice the CPU time for hardly
// a shorter wait, CPU time the work beside it needs. The count is the
// calling thread's own and comes back as it was.
class OneOpenMpThread {
public:
    OneOpenMpThread() : before(omp_get_max_threads()) { omp_set_num_threads(1); }
    ~OneOpenMpThread() { omp_set_num_threads(before); }
    OneOpenMpThread(const OneOpenMpThread &) = delete;
    OneOpenMpThread &operator=(const OneOpenMpThread &) = delete;

private:
    int before;
};

// The development runs beside the decode (the matched colour's read ahead),
// whose peak its buffers add to. Once LibRaw has copied the raw samples into
// its half-size picture, the development reads only that picture: the
// samples' pages go back at its first step after the copy, instead of staying
// until the end. Decoders that develop straight into the picture share no
// separate samples and keep theirs.
int releaseSpentSamples(void *data, LibRaw_progress stage, int, int)
{
    auto &raw = *static_cast<LibRaw *>(data);
    libraw_rawdata_t &samples = raw.imgdata.rawdata;
    if (stage >= LIBRAW_PROGRESS_SCALE_COLORS && samples.raw_alloc && raw.imgdata.image &&
        samples.raw_alloc != static_cast<void *>(raw.imgdata.image)) {
        pages::release(samples.raw_alloc,
                       std::size_t(raw.imgdata.sizes.raw_pitch) * raw.imgdata.sizes.raw_height);
        raw.set_progress_handler(nullptr, nullptr);
    }
    return 0;
}

// The developed picture's pixels (linear, in the output RGB) through `toRgb`.
template <typename Visit> void forEachPixel(const LibRaw &raw, const Matrix3d &toRgb, Visit visit)
{
    const std::size_t count = std::size_t(raw.imgdata.sizes.iwidth) * raw.imgdata.sizes.iheight;
    for (std::size_t i = 0; i < count; ++i) {
        const ushort *pixel = raw.imgdata.image[i];
        std::array<double, 3> v =
            toRgb * std::array<double, 3>{double(pixel[0]), double(pixel[1]), double(pixel[2])};
        for (double &c : v)
            c = std::clamp(c, 0.0, 65535.0);
        visit(v);
    }
}

// The light of the picture through `toRgb` as a preview shows it: the sum of
// its luminance once brightened by `bright` and clipped at white.
double shownLight(const LibRaw &raw, const Matrix3d &toRgb, double bright)
{
    double light = 0;
    forEachPixel(raw, toRgb, [&](const std::array<double, 3> &v) {
        light += 0.2126 * std::min(v[0] * bright, 65535.0) + 0.7152 * std::min(v[1] * bright, 65535.0) +
                 0.0722 * std::min(v[2] * bright, 65535.0);
    });
    return light;
}

// LibRaw's automatic brightness puts the top 1 % of the brightest channel
// at white. Which channel that is follows the white the picture is developed
// under (blue under the 550D chart's own cool white, red under daylight), so
// one RAW developed under two whites came out at two levels, 0.5 EV apart on
// that chart; and the matched colour takes its level from this preview. The
// level is therefore set under one white that no tag of the file can move,
// the camera's daylight white (LibRaw's own multipliers, `daylight`): LibRaw's
// rule applied to the picture as daylight would develop it, and the preview
// under its own white brought to the light that picture shows. The picture
// under daylight is worked out from the one developed: its camera values
// are the developed ones scaled by the ratio of the two whites. Returns
// LibRaw's `bright` for the developed picture, 0 where the whites or the
// colour matrix are unusable.
float daylightBrightness(const LibRaw &raw, const std::array<float, 3> &daylight)
{
    const libraw_colordata_t &colour = raw.imgdata.color;
    const std::array<float, 3> applied{colour.pre_mul[0], colour.pre_mul[1], colour.pre_mul[2]};
    const auto usable = [](const std::array<float, 3> &m) {
        return std::all_of(m.begin(), m.end(), [](float v) { return v > 0 && std::isfinite(v); });
    };
    if (raw.imgdata.idata.colors != 3 || !usable(applied) || !usable(daylight))
        return 0;
    // LibRaw scales each white so that its smallest multiplier is 1.
    const float appliedLeast = std::min({applied[0], applied[1], applied[2]}),
                daylightLeast = std::min({daylight[0], daylight[1], daylight[2]});
    Matrix3d toRgb{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            at(toRgb, r, c) = double(colour.rgb_cam[r][c]);
    if (!isInvertible(toRgb))
        return 0;
    const Matrix3d toDaylight =
        toRgb *
        diagonalMatrix<double>((daylight[0] / daylightLeast) / (applied[0] / appliedLeast),
                               (daylight[1] / daylightLeast) / (applied[1] / appliedLeast),
                               (daylight[2] / daylightLeast) / (applied[2] / appliedLeast)) *
        inverse(toRgb);

    // LibRaw's rule on its histogram (8192 bins of each channel): the
    // highest level of any channel with more than the threshold's share of
    // the pixels at or above it.
    constexpr int kBins = 0x2000;
    std::vector<std::array<double, kBins>> histogram(3);
    for (auto &h : histogram)
        h.fill(0);
    forEachPixel(raw, toDaylight, [&](const std::array<double, 3> &v) {
        for (std::size_t c = 0; c < 3; ++c)
            histogram[c][std::size_t(v[c]) >> 3] += 1;
    });
    const double threshold = double(raw.imgdata.sizes.iwidth) * raw.imgdata.sizes.iheight *
                             double(raw.imgdata.params.auto_bright_thr);
    int white = 0;
    for (const auto &h : histogram) {
        int level = kBins;
        double above = 0;
        while (--level > 32)
            if ((above += h[std::size_t(level)]) > threshold)
                break;
        white = std::max(white, level);
    }
    const double daylightBright = double(kBins) / white;
    const double target = shownLight(raw, toDaylight, daylightBright);
    // The light grows with the brightness but for what clips: a few steps
    // of the ratio reach it.
    double bright = daylightBright;
    for (int step = 0; step < 4 && target > 0; ++step) {
        const double light = shownLight(raw, identityMatrix<double>(), bright);
        if (!(light > 0))
            return 0;
        bright *= target / light;
    }
    return target > 0 && std::isfinite(bright) ? float(bright) : 0.0f;
}

} // namespace

HalfSizeFacts halfSizeFactsOf(const uchar *data, qint64 size)
{
    HalfSizeFacts facts;
    if (!data || size <= 0)
        return facts;
    const tiff::TiffFile file(data, std::size_t(size));
    if (!file.valid())
        return facts;
    if (const tiff::TiffFile::Directory *raw = tiff::rawDirectory(file))
        facts.readable = !(file.integer(*raw, 339, 1) == 3 && file.integer(*raw, 258, 0) == 16);
    facts.cameraWhite = !dngAsShotNeutralDamaged(file);
    return facts;
}

QImage halfSizeRawPreview(LibRaw &raw, int maxSize, const HalfSizeFacts &facts)
{
    if (maxSize < 1 || !facts.readable)
        return {};
    const OneOpenMpThread oneThread;
    raw.imgdata.params.half_size = 1;
    raw.imgdata.params.use_camera_wb = facts.cameraWhite ? 1 : 0;
    raw.imgdata.params.output_bps = 8;
    raw.imgdata.params.user_qual = 0;
    if (raw.unpack() != LIBRAW_SUCCESS)
        return {};
    // The camera's daylight white, before the development puts the white it
    // uses in its place.
    const std::array<float, 3> daylight{raw.imgdata.color.pre_mul[0], raw.imgdata.color.pre_mul[1],
                                        raw.imgdata.color.pre_mul[2]};
    // LibRaw 0.20 reads the 8-bit samples of an RGB file without a colour
    // filter (a film scanner's NEF) through its 16-bit curve but keeps 255 as
    // the white, so the development clips nearly every pixel to white. Its
    // white is then the curve's value at that level.
    libraw_colordata_t &colour = raw.imgdata.color;
    if (raw.imgdata.idata.filters == 0 && colour.maximum < 0x10000 &&
        colour.curve[colour.maximum] > colour.maximum)
        raw.imgdata.params.user_sat = colour.curve[colour.maximum];
    raw.set_progress_handler(releaseSpentSamples, &raw);
    const int developed = raw.dcraw_process();
    raw.set_progress_handler(nullptr, nullptr);
    if (developed != LIBRAW_SUCCESS)
        return {};
    // LibRaw takes its brightness when it makes the picture below.
    if (const float bright = daylightBrightness(raw, daylight); bright > 0 && std::isfinite(bright)) {
        raw.imgdata.params.no_auto_bright = 1;
        raw.imgdata.params.bright = bright;
    }
    int error = 0;
    const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> image(
        raw.dcraw_make_mem_image(&error), LibRaw::dcraw_clear_mem);
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 ||
        image->width < 1 || image->height < 1 ||
        std::size_t(image->data_size) < std::size_t(image->width) * image->height * 3)
        return {};
    // LibRaw's buffers are spent once the picture is copied out: gone before
    // the scaling, they add nothing to its peak. (A failed development keeps
    // them: the caller still reads the file's facts there.)
    raw.recycle();
    const QImage wrapped(image->data, image->width, image->height, qsizetype(image->width) * 3,
                         QImage::Format_RGB888);
    // The result must own its pixels before LibRaw's buffer is released.
    const QSize target = wrapped.size().scaled(maxSize, maxSize, Qt::KeepAspectRatio);
    return target == wrapped.size() ? wrapped.copy()
                                    : wrapped.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace thumbs
