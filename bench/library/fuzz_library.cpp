// libFuzzer target: the readers of outside bytes in library/ on arbitrary
// input: the EXIF head (capture dates, camera tags, exposure and GPS), XMP
// stripping, the parsed packet, keywords, field values, ratings and labels;
// the JPEG XL previews of DNG files (the input as a file of its own).
// Built with clang by bench/library.cmake only.

#include "library/ExifHead.h"
#include "library/FactsReader.h"
#include "library/PictureInfo.h"
#include "library/RatingLabel.h"
#include "library/XmpFields.h"
#include "library/XmpTree.h"
#include "readers/DngJxlPreview.h"
#include "readers/XmpPacket.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const auto block = exifhead::findBlock(bytes)) {
        exifhead::DateTags dates;
        exifhead::readExifDateTags(bytes, *block, block->firstIfd, dates);
        if (dates.exifIfd)
            exifhead::readExifDateTags(bytes, *block, dates.exifIfd, dates);
        exifhead::CameraTags camera;
        exifhead::readExifCameraTags(bytes, *block, block->firstIfd, camera);
        if (camera.exifIfd)
            exifhead::readExifCameraTags(bytes, *block, camera.exifIfd, camera);
    }
    library::Facts facts;
    library::readExifFacts(bytes, facts);

    const QString text = QString::fromUtf8(bytes);
    const QString stripped = xmp::stripForeignSettings(text);
    // Stripping only ever removes text.
    if (stripped.size() > text.size())
        __builtin_trap();
    (void)thumbs::xmpKeywords(text);
    const xmp::XmpTree tree(bytes);
    // A packet that does not parse reads nothing, and says why.
    if (tree.isValid() == !tree.error().isEmpty())
        __builtin_trap();
    (void)library::xmpValue(tree, u"dc:title");
    (void)library::xmpList(tree, u"lr:hierarchicalSubject");
    (void)tree.textOnlyElements(u"xmp:Rating");
    xmp::RatingLabel rating;
    xmp::parseRatingAndLabel(bytes, rating);
    if (rating.rating < -1 || rating.rating > 5)
        __builtin_trap();
    double degrees = 0;
    (void)library::parseGpsCoordinate(text, degrees);

    static const QString file = QDir::tempPath() + QStringLiteral("/fuzz-library-%1.dng").arg(getpid());
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size()) {
        out.close();
        const QImage preview = thumbs::readDngJxlPreview(file);
        if (!preview.isNull() &&
            (preview.width() > thumbs::maxJxlPreviewSide || preview.height() > thumbs::maxJxlPreviewSide))
            __builtin_trap();
    }
    return 0;
}
