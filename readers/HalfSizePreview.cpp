#include "readers/HalfSizePreview.h"

#include "platform/ReleasePages.h"
#include "raw/dng/DngImage.h"
#include "tiff/TiffFile.h"

#include <libraw/libraw.h>
#include <omp.h>

#include <memory>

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
