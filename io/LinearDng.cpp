/*
 * Lays out a DNG as one header block followed by half-float samples. The directories describe a
 * thumbnail, the full picture in strips and a JPEG preview, with Exif and optional GPS data beside
 * them. They are serialised twice: once with zero offsets to learn their length, then with the
 * real offsets computed from it. Samples are converted on worker threads, and the save file is
 * opened only when everything is ready, then committed as a whole.
 */
#include "io/LinearDng.h"

#include "io/CommitSaveFile.h"

#include "io/CannotWrite.h"
#include "io/DngPreview.h"
#include "io/ExifBlock.h"
#include "io/TiffDirectory.h"
#include "platform/Matrix3.h"
#include "platform/WorkerPool.h"

#include <QFloat16>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {
// Offsets in the file are 32-bit, so no byte may lie at or beyond this.
constexpr quint64 kFourGiB = quint64(1) << 32;

// Clamps before the cast, because converting an out-of-range double to an integer is undefined.
// The work is in double since float cannot hold 2147483647 exactly. NaN would pass through the
// clamp, so callers must rule it out first.
qint32 roundedSigned(float v)
{
    const double r = std::round(double(v));
    return static_cast<qint32>(std::clamp(r, -2147483647.0, 2147483647.0));
}

// Each value becomes a fraction over 10000, so 0.4124 is stored as 4124/10000 and finer digits are
// lost.
QByteArray matrixBytes(const MatrixRows<float> &m)
{
    QByteArray out;
    for (float v : m)
        out += sRationalBytes(roundedSigned(v * 10000.0f), 10000);
    return out;
}

// Scales the channels so that the largest is 1: {1, 2, 1.5} becomes 500000, 1000000 and 750000
// over 1000000. The floor of 0.0001 keeps a zero or negative channel from being stored as zero.
// The largest channel must be positive, which checkInputs ensures.
QByteArray neutralBytes(const std::array<float, 3> &v)
{
    const float most = std::max({v[0], v[1], v[2]});
    QByteArray out;
    for (float c : v)
        out += rationalBytes(static_cast<quint32>(std::round(std::max(0.0001f, c / most) * 1000000.0f)),
                             1000000);
    return out;
}

// Rounds up to an even offset: 13 gives 14, and 14 stays 14.
quint64 evenUp(quint64 v)
{
    return (v + 1) & ~quint64(1);
}

void checkInputs(const std::vector<float> &pixels, int width, int height, const DngInfo &dng,
                 const QString &path)
{
    if (width < 1 || height < 1)
        cannotWrite(path, QStringLiteral("the picture has no pixels"));
    // Three samples of two bytes make 6 bytes per pixel. A picture of 30000 x 24000 needs
    // 4320000000 bytes and is refused here; the directories and previews are counted in a later
    // check.
    if (quint64(width) * quint64(height) * 6 >= kFourGiB)
        cannotWrite(path, QStringLiteral("a DNG must stay below 4 GiB"));
    // The conversion loop indexes by width and height, so a shorter vector would be read past its
    // end.
    if (pixels.size() != size_t(width) * size_t(height) * 3)
        cannotWrite(path, QStringLiteral("the picture does not hold three samples per pixel"));

    // An absent matrix passes; only values that are present must be finite.
    const auto finite = [](const std::optional<MatrixRows<float>> &m) {
        return !m || std::all_of(m->begin(), m->end(), [](float v) { return std::isfinite(v); });
    };
    if (!finite(dng.colorMatrix) || !finite(dng.colorMatrix2) || !finite(dng.forwardMatrix1) ||
        !finite(dng.forwardMatrix2) || !finite(dng.shotMatrix))
        cannotWrite(path, QStringLiteral("its colour matrix is not finite"));
    for (float v : dng.asShotNeutral)
        if (!std::isfinite(v))
            cannotWrite(path, QStringLiteral("its as-shot white is not finite"));
    // neutralBytes divides by this maximum.
    if (!(std::max({dng.asShotNeutral[0], dng.asShotNeutral[1], dng.asShotNeutral[2]}) > 0))
        cannotWrite(path, QStringLiteral("its as-shot white has no positive channel"));
}
} // namespace

// The ceiling of 60000 lies below the largest finite half, 65504, so the conversion cannot produce
// infinity. Negative values become 0, and 1.0 is stored as 0x3C00.
uint16_t dngHalfSample(float value)
{
    if (!std::isfinite(value))
        return 0;
    // Nearest half, ties to even.
    const qfloat16 half(std::clamp(value, 0.0f, 60000.0f));
    uint16_t bits;
    std::memcpy(&bits, &half, sizeof bits);
    return bits;
}

void writeLinearDng(const std::vector<float> &pixels, int width, int height, const DngInfo &dng,
                    const ExifInfo &exif, const QString &path)
{
    checkInputs(pixels, width, height, dng, path);
    try {
        // Baseline exposure counts in stops: 1 gives a gain of 2, and the NaN default gives 1. The
        // gain is used only when the preview is developed from the samples.
        const float previewGain =
            std::isfinite(dng.baselineExposure) ? std::exp2(dng.baselineExposure) : 1.0f;
        const DngPreview preview =
            dng.shown.isNull() ? dngPreview(pixels, width, height, dng.shotMatrix.value_or(dng.colorMatrix),
                                            dng.asShotNeutral, path, previewGain)
                               : dngPreviewOf(dng.shown, path);
        const ExifIfds exifDirs = exifIfd(exif, width, height, false);
        const quint64 bytesPerRow = quint64(width) * 6;
        const StripLayout strips = stripLayout(bytesPerRow, static_cast<quint32>(height));
        const quint32 thumbBytes = quint32(preview.thumbWidth) * quint32(preview.thumbHeight) * 3;

        // Starts from the Exif code's entries for the first directory and adds the thumbnail and
        // colour tags. The thumbnail's strip offset is left out until the layout is known.
        IfdDirectory ifd0 = exifDirs.ifd0;
        ifd0.append(longEntry(254, 1));
        ifd0.append(longEntry(256, quint32(preview.thumbWidth)));
        ifd0.append(longEntry(257, quint32(preview.thumbHeight)));
        ifd0.append(ifdEntry(258, tifftype::Short, 3, shortBytes({8, 8, 8})));
        ifd0.append(shortEntry(259, 1));
        ifd0.append(shortEntry(262, 2));
        ifd0.append(shortEntry(277, 3));
        ifd0.append(longEntry(278, quint32(preview.thumbHeight)));
        ifd0.append(longEntry(279, thumbBytes));
        ifd0.append(shortEntry(284, 1));
        if (!dng.xmp.isEmpty())
            ifd0.append(ifdEntry(700, tifftype::Byte, static_cast<quint32>(dng.xmp.size()), dng.xmp));
        ifd0.append(ifdEntry(50706, tifftype::Byte, 4, QByteArray("\x01\x04\x00\x00", 4)));
        ifd0.append(ifdEntry(50707, tifftype::Byte, 4, QByteArray("\x01\x01\x00\x00", 4)));
        ifd0.append(asciiEntry(50708, dng.cameraModel));
        ifd0.append(ifdEntry(50721, tifftype::SRational, 9, matrixBytes(dng.colorMatrix)));
        if (dng.colorMatrix2)
            ifd0.append(ifdEntry(50722, tifftype::SRational, 9, matrixBytes(*dng.colorMatrix2)));
        ifd0.append(ifdEntry(50728, tifftype::Rational, 3, neutralBytes(dng.asShotNeutral)));
        if (std::isfinite(dng.baselineExposure))
            ifd0.append(ifdEntry(50730, tifftype::SRational, 1,
                                 sRationalBytes(roundedSigned(dng.baselineExposure * 10000.0f), 10000)));
        // A negative illuminant leaves the tag out; the upper bound keeps the value within 16
        // bits.
        if (dng.illuminant >= 0)
            ifd0.append(shortEntry(50778, quint16(std::min(dng.illuminant, 65535))));
        if (dng.colorMatrix2 && dng.illuminant2 >= 0)
            ifd0.append(shortEntry(50779, quint16(std::min(dng.illuminant2, 65535))));
        ifd0.append(asciiEntry(50827, dng.sourceFileName));
        if (dng.forwardMatrix1)
            ifd0.append(ifdEntry(50964, tifftype::SRational, 9, matrixBytes(*dng.forwardMatrix1)));
        if (dng.forwardMatrix2)
            ifd0.append(ifdEntry(50965, tifftype::SRational, 9, matrixBytes(*dng.forwardMatrix2)));
        IfdEntry exifPointer = ifdEntry(34665, tifftype::Long, 1, {});
        // ifdIndex is the target's position in `set`: 1 for Exif and, when present, 2 for GPS. The
        // order in which `set` is filled must agree with it.
        exifPointer.ifdIndex = 1;
        ifd0.append(exifPointer);

        IfdSet set{ifd0, exifDirs.exif};
        if (!exifDirs.gps.isEmpty()) {
            IfdEntry gpsPointer = ifdEntry(34853, tifftype::Long, 1, {});
            gpsPointer.ifdIndex = 2;
            set[0].append(gpsPointer);
            set.append(exifDirs.gps);
        }
        // n is 2 without GPS and 3 with it. The picture goes to position n and the JPEG preview to
        // n + 1, so they must be appended in that order below.
        const qint32 n = qint32(set.size());
        IfdEntry subIfds = ifdEntry(330, tifftype::Long, 2, QByteArray(8, '\0'));
        subIfds.ifdList = {n, n + 1};
        set[0].append(subIfds);

        IfdDirectory main;
        main.append(longEntry(254, 0));
        main.append(longEntry(256, quint32(width)));
        main.append(longEntry(257, quint32(height)));
        main.append(ifdEntry(258, tifftype::Short, 3, shortBytes({16, 16, 16})));
        main.append(shortEntry(259, 1));
        main.append(shortEntry(262, 34892));
        main.append(shortEntry(277, 3));
        main.append(longEntry(278, strips.rowsPerStrip));
        main.append(ifdEntry(279, tifftype::Long, strips.count, rawBytes(strips.byteCounts)));
        main.append(shortEntry(284, 1));
        main.append(ifdEntry(339, tifftype::Short, 3, shortBytes({3, 3, 3})));
        // The DNG defaults for float samples, written out: readers that take
        // an absent WhiteLevel for the integer default show the file black.
        main.append(longEntry(50714, 0));
        main.append(longEntry(50717, 1));

        IfdDirectory previewDir;
        previewDir.append(longEntry(254, 1));
        previewDir.append(longEntry(256, quint32(preview.image.width())));
        previewDir.append(longEntry(257, quint32(preview.image.height())));
        previewDir.append(ifdEntry(258, tifftype::Short, 3, shortBytes({8, 8, 8})));
        previewDir.append(shortEntry(259, 7));
        previewDir.append(shortEntry(262, 6));
        previewDir.append(shortEntry(277, 3));
        previewDir.append(longEntry(278, quint32(preview.image.height())));
        previewDir.append(longEntry(279, quint32(preview.jpeg.size())));
        previewDir.append(shortEntry(284, 1));
        // Taken from the preview so that the tag agrees with how its JPEG was sampled.
        previewDir.append(ifdEntry(530, tifftype::Short, 2,
                                   shortBytes({quint16(preview.samplingH), quint16(preview.samplingV)})));
        previewDir.append(shortEntry(531, 1));
        previewDir.append(
            ifdEntry(532, tifftype::Rational, 6, rawBytes({0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1})));
        set.append(main);
        set.append(previewDir);

        // Works on a copy, so calling it twice does not add the offset entries twice. The 8 is
        // where the directories start, just after the file header.
        auto withOffsets = [&](quint32 thumb, const QList<quint32> &stripOffsets, quint32 jpegAt) {
            IfdSet copy = set;
            copy[0].append(ifdEntry(273, tifftype::Long, 1, rawBytes({thumb})));
            copy[n].append(ifdEntry(273, tifftype::Long, strips.count, rawBytes(stripOffsets)));
            copy[n + 1].append(ifdEntry(273, tifftype::Long, 1, rawBytes({jpegAt})));
            return writeIfd(copy, 8);
        };
        // Has the same entries and counts as the final pass, only with zero offsets. The layout
        // relies on both passes giving the same length.
        const QByteArray probe = withOffsets(0, QList<quint32>(strips.count, 0), 0);
        // For a probe of 1001 bytes the thumbnail starts at 1010, not 1009. With 131328 thumbnail
        // bytes the JPEG starts at 132338, and 50001 JPEG bytes put the first strip at 182340.
        const quint64 thumbAt = evenUp(8 + quint64(probe.size()));
        const quint64 jpegAt = evenUp(thumbAt + thumbBytes);
        const quint64 firstStrip = evenUp(jpegAt + quint64(preview.jpeg.size()));
        // Repeats the size check with everything counted, so the casts to 32-bit offsets below
        // lose nothing.
        if (firstStrip + bytesPerRow * quint64(height) >= kFourGiB)
            cannotWrite(path, QStringLiteral("a DNG must stay below 4 GiB"));
        QList<quint32> stripOffsets;
        quint64 at = firstStrip;
        for (quint32 count : strips.byteCounts) {
            stripOffsets.append(static_cast<quint32>(at));
            at += count;
        }

        // The length is given because the literal contains zero bytes. "II" declares little-endian
        // data, and the last four bytes point to the first directory at 8.
        QByteArray head("II\x2A\x00\x08\x00\x00\x00", 8);
        head += withOffsets(quint32(thumbAt), stripOffsets, quint32(jpegAt));
        head.append(qsizetype(thumbAt) - head.size(), '\0');
        head += preview.thumbnail;
        head.append(qsizetype(jpegAt) - head.size(), '\0');
        head += preview.jpeg;
        head.append(qsizetype(firstStrip) - head.size(), '\0');

        std::vector<uint16_t> halves(pixels.size());
        // Each piece covers its own rows, so the threads write to separate parts of `halves`
        // without locking. Samples are stored little-endian to match the header.
        workers::forPieces(height, workers::poolSizeUpTo(16), 0, [&](int first, int end) {
            for (size_t i = size_t(first) * size_t(width) * 3; i < size_t(end) * size_t(width) * 3; ++i)
                halves[i] = qToLittleEndian(dngHalfSample(pixels[i]));
        });

        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            cannotWrite(path, plainFileError(file));
        const qint64 sampleBytes = qint64(halves.size() * 2);
        // Cleared so that an error left by an earlier call is not mistaken for one from these
        // writes.
        errno = 0;
        if (file.write(head) != head.size() ||
            file.write(reinterpret_cast<const char *>(halves.data()), sampleBytes) != sampleBytes) {
            // The reason is fetched before cancelling, which can change the file's error state.
            const QString why = plainFileError(file);
            file.cancelWriting();
            cannotWrite(path, why);
        }
        if (const QString why = commitWhole(file); !why.isEmpty())
            cannotWrite(path, why);
    } catch (const std::bad_alloc &) {
        cannotWrite(path, QStringLiteral("not enough memory"));
    } catch (const std::runtime_error &e) {
        // Messages from cannotWrite already name the path and pass unchanged; others are wrapped
        // once. Rewording that prefix in cannotWrite would make its messages be wrapped twice.
        if (QByteArray(e.what()).startsWith("cannot write "))
            throw;
        cannotWrite(path, QString::fromUtf8(e.what())); // a worker thread failed
    }
}
