/*
 * Develops an already opened raw file at half size with LibRaw and returns it as a QImage fitted
 * into a square of maxSize; a null image reports a failed step.
 */
#include "library/readers/HalfSizePreview.h"

#include <libraw/libraw.h>

#include <memory>

namespace thumbs {

QImage halfSizeRawPreview(LibRaw &raw, int maxSize)
{
    if (maxSize < 1)
        return {};
    // These must be set before dcraw_process reads them, and they stay set on the caller's object.
    raw.imgdata.params.half_size = 1;
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    raw.imgdata.params.user_qual = 0;
    if (raw.unpack() != LIBRAW_SUCCESS || raw.dcraw_process() != LIBRAW_SUCCESS)
        return {};
    int error = 0;
    const std::unique_ptr<libraw_processed_image_t, void (*)(libraw_processed_image_t *)> image(
        raw.dcraw_make_mem_image(&error), LibRaw::dcraw_clear_mem);
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->colors != 3 || image->bits != 8 ||
        image->width < 1 || image->height < 1 ||
        std::size_t(image->data_size) < std::size_t(image->width) * image->height * 3)
        return {};
    // The rows are packed without padding, so the stride is given: 5 pixels take 15 bytes, where
    // QImage would assume 16.
    const QImage wrapped(image->data, image->width, image->height, qsizetype(image->width) * 3,
                         QImage::Format_RGB888);
    // The result must own its pixels before LibRaw's buffer is released.
    const QSize target = wrapped.size().scaled(maxSize, maxSize, Qt::KeepAspectRatio);
    // Small pictures grow too: for maxSize 300, both 3000x2000 and 150x100 become 300x200.
    return target == wrapped.size() ? wrapped.copy()
                                    : wrapped.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace thumbs
