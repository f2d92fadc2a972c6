/*
 * Turns linear RGBA floats into a TIFF, JPEG or PNG on disk. writeImageFile checks the sizes and
 * picks the format. PNG and JPEG are encoded in memory, given their Exif block by splicing and
 * stored by saveBytes, while a TIFF is laid out here, directory first and samples after, and
 * written straight to its save file. writeJpegFrom also serves callers that make their rows piece
 * by piece. Errors leave as exceptions, and the target is replaced only when commitWhole succeeds
 * at the end.
 */
#include "io/ImageFileWriter.h"

#include "io/CannotWrite.h"
#include "io/CommitSaveFile.h"
#include "io/ExifBlock.h"
#include "io/ExifSplice.h"
#include "io/JpegRows.h"
#include "io/SampleEncoding.h"
#include "io/TiffDirectory.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPointF>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

namespace {
// The match is exact: a name other than "ProPhoto RGB", an unknown one included, gets the sRGB
// curve.
samples::Curve curveNamed(const std::string &colorSpace)
{
    return colorSpace == "ProPhoto RGB" ? samples::Curve::ProPhoto : samples::Curve::Srgb;
}

// Throws the text alone, without the path that cannotWrite takes.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// Runs a sample conversion; a worker that fails makes the write fail.
template <typename F> auto converted(const QString &path, F convert)
{
    // std::bad_alloc derives from std::exception, so its handler has to come first; otherwise the
    // user would read the library's what() text instead of the plain memory message.
    try {
        return convert();
    } catch (const std::bad_alloc &) {
        cannotWrite(path, QStringLiteral("not enough memory"));
    } catch (const std::exception &e) {
        cannotWrite(path, QString::fromUtf8(e.what()));
    }
}

void saveBytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, plainFileError(file));
    // Cleared so that an errno left by an earlier call is not there to be taken for the cause of
    // this write's failure.
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        // Read the reason before cancelling: cancelWriting sets an error of its own on the file
        // and would hide the real one.
        const QString why = plainFileError(file);
        file.cancelWriting();
        cannotWrite(path, why);
    }
    if (const QString why = commitWhole(file); !why.isEmpty())
        cannotWrite(path, why);
}

// Rows handed to the JPEG writer at a time: its thread compresses one band
// while the pool converts the next.
constexpr int kJpegBand = 128;

// Converts dots per inch to dots per metre: 300 / 0.0254 = 11811.02 gives 11811. Without a
// positive dpi a JPEG falls back to kDefaultJpegDpi, and the PNG path gets 0, which tells writePng
// to set no density.
int dotsPerMeter(const ExifInfo &info, bool jpeg)
{
    const int dpi = info.dpi > 0 ? info.dpi : (jpeg ? kDefaultJpegDpi : 0);
    return dpi > 0 ? static_cast<int>(std::lround(dpi / 0.0254)) : 0;
}

void writePng(std::span<const float> pixels, int width, int height, const QString &path, samples::Curve curve,
              bool srgb, const QColorSpace &space, const ExifInfo &info, bool dither)
{
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        cannotWrite(path, QStringLiteral("not enough memory for the picture"));
    // Straight into the image's rows: no second copy of the samples.
    converted(path, [&] {
        // QImage pads its rows to a multiple of 4 bytes, so the stride must be passed along: a
        // width of 5 has 15 sample bytes in a row of 16.
        samples::toRgb8Rows(pixels, width, height, curve, dither, image.bits(), size_t(image.bytesPerLine()));
    });
    // This only tags the image with the profile. The samples already went through the curve, so a
    // converting call here would change them twice.
    image.setColorSpace(space);
    if (const int dpm = dotsPerMeter(info, false); dpm > 0) {
        image.setDotsPerMeterX(dpm);
        image.setDotsPerMeterY(dpm);
    }

    QByteArray encoded;
    {
        // The inner scope ends the writer and the buffer before the encoded bytes are read.
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image))
            cannotWrite(path, writer.errorString());
    }
    // A failed splice does not fail the export: the picture is saved without the block, and the
    // loss is reported only when the timing variable is set.
    const auto withExif = spliceExifIntoPng(encoded, tiffContainer(info, width, height, srgb, false));
    if (!withExif && qEnvironmentVariableIsSet("HALVEX_TIMING"))
        std::fprintf(stderr, "export %s: written without its Exif block\n", qUtf8Printable(path));
    saveBytes(path, withExif ? *withExif : encoded);
}

// Builds the directories, works out where the strips will lie, then writes header, directories and
// samples in one run. The strip offsets depend on the size of the directories that contain them,
// hence the two calls of writeTiffIfds.
void writeTiff(std::span<const float> pixels, int width, int height, const QString &path,
               samples::Curve curve, bool srgb, const QColorSpace &space, const ExifInfo &info)
{
    // Three samples of 2 bytes per pixel; the alpha of the input is not stored.
    const quint64 bytesPerRow = quint64(width) * 6;
    const StripLayout strips = stripLayout(bytesPerRow, static_cast<quint32>(height));
    const QByteArray icc = space.iccProfile();
    const ExifIfds exif = exifIfd(info, width, height, srgb);

    // The tags below describe uncompressed, interleaved RGB with 16 bits per sample and a
    // resolution in dots per inch, 72 when none is given.
    IfdDirectory ifd0 = exif.ifd0;
    const quint32 dpi = info.dpi > 0 ? static_cast<quint32>(info.dpi) : 72;
    ifd0.append(ifdEntry(256, tifftype::Long, 1, rawBytes({quint32(width)})));
    ifd0.append(ifdEntry(257, tifftype::Long, 1, rawBytes({quint32(height)})));
    ifd0.append(ifdEntry(258, tifftype::Short, 3, shortBytes({16, 16, 16})));
    ifd0.append(ifdEntry(259, tifftype::Short, 1, shortBytes({1})));
    ifd0.append(ifdEntry(262, tifftype::Short, 1, shortBytes({2})));
    ifd0.append(ifdEntry(277, tifftype::Short, 1, shortBytes({3})));
    ifd0.append(ifdEntry(278, tifftype::Long, 1, rawBytes({strips.rowsPerStrip})));
    ifd0.append(ifdEntry(279, tifftype::Long, strips.count, rawBytes(strips.byteCounts)));
    ifd0.append(ifdEntry(282, tifftype::Rational, 1, rationalBytes(dpi, 1)));
    ifd0.append(ifdEntry(283, tifftype::Rational, 1, rationalBytes(dpi, 1)));
    ifd0.append(ifdEntry(284, tifftype::Short, 1, shortBytes({1})));
    ifd0.append(ifdEntry(296, tifftype::Short, 1, shortBytes({2})));
    IfdEntry exifPointer = ifdEntry(34665, tifftype::Long, 1, {});
    // ifdIndex is the position of the target directory in `set`: 0 is ifd0, 1 Exif, 2 GPS. The
    // value of the entry stays empty here, so the order in which `set` is filled must match these
    // numbers.
    exifPointer.ifdIndex = 1;
    ifd0.append(exifPointer);
    if (!icc.isEmpty())
        ifd0.append(ifdEntry(34675, tifftype::Undefined, static_cast<quint32>(icc.size()), icc));
    IfdSet set{ifd0, exif.exif};
    if (!exif.gps.isEmpty()) {
        IfdEntry gpsPointer = ifdEntry(34853, tifftype::Long, 1, {});
        gpsPointer.ifdIndex = 2;
        set[0].append(gpsPointer);
        set.append(exif.gps);
    }

    // Offsets are 32-bit: a file of 4 GiB or more would wrap them.
    const QByteArray probe = writeTiffIfds(set, strips.count, QByteArray(qsizetype(strips.count) * 4, '\0'));
    // The probe carries zeros for offsets but has the length of the real directories. The samples
    // start after the 8-byte header and the directories, on an even byte: a probe of 501 bytes
    // gives 8 + 501 + 1 = 510.
    const quint64 firstStrip = 8 + quint64(probe.size()) + (probe.size() & 1);
    if (firstStrip + bytesPerRow * quint64(height) >= (quint64(1) << 32))
        cannotWrite(path, QStringLiteral("a 16-bit TIFF must stay below 4 GiB"));
    QList<quint32> offsets;
    quint64 offset = firstStrip;
    // The strips lie back to back in the order of byteCounts. The size check above keeps each
    // offset within 32 bits.
    for (quint32 count : strips.byteCounts) {
        offsets.append(static_cast<quint32>(offset));
        offset += count;
    }
    // Little-endian mark, the number 42 and the first directory at offset 8. The length is given
    // because the literal contains zero bytes, at which a plain C string would end.
    QByteArray head("II\x2A\x00\x08\x00\x00\x00", 8);
    head.append(writeTiffIfds(set, strips.count, rawBytes(offsets)));
    // Must add the same padding byte that firstStrip counted, or the strip offsets would be one
    // byte off.
    if (head.size() & 1)
        head.append('\0');

    // Converted before the file is opened, so a conversion that fails leaves no save file to
    // cancel.
    std::vector<uint16_t> rgb =
        converted(path, [&] { return samples::toRgb16(pixels, width, height, curve); });
    // The header promises little-endian data, so a big-endian host swaps the samples.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        for (auto &v : rgb)
            v = qToLittleEndian(v);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        cannotWrite(path, plainFileError(file));
    const qint64 sampleBytes = qint64(rgb.size() * sizeof(uint16_t));
    errno = 0;
    if (file.write(head) != head.size() ||
        file.write(reinterpret_cast<const char *>(rgb.data()), sampleBytes) != sampleBytes) {
        const QString why = plainFileError(file);
        file.cancelWriting();
        cannotWrite(path, why);
    }
    if (const QString why = commitWhole(file); !why.isEmpty())
        cannotWrite(path, why);
}
} // namespace

// Sets up the row writer, lets `produce` feed it, then adds the Exif block to the finished bytes
// and saves them. Nothing touches the disk until the encoding has succeeded.
void writeJpegFrom(const std::function<void(jpegrows::Writer &)> &produce, int width, int height,
                   const QString &path, const std::string &colorSpace, const QColorSpace &space,
                   const ExifInfo &info, int quality, bool dither)
{
    jpegrows::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.quality = std::clamp(quality, 1, 100);
    settings.dotsPerMeterX = settings.dotsPerMeterY = dotsPerMeter(info, true);
    settings.icc = space.iccProfile();
    settings.curve = curveNamed(colorSpace);
    settings.dither = dither;
    std::optional<jpegrows::Writer> writer;
    // The optional lets the writer be built inside `converted`, which turns a refused size into a
    // write error, and still outlive that call; a Writer cannot be copied out of it.
    converted(path, [&] { writer.emplace(settings); });
    // Deliberately outside `converted`, so an exception of `produce` keeps its type and text. The
    // writer's destructor then stops the encoder.
    produce(*writer);
    // Asked before finish(), which would throw its own message about missing rows.
    if (!writer->complete())
        fail(QStringLiteral("the full-resolution render did not complete"));
    const QByteArray encoded = converted(path, [&] { return writer->finish(); });
    const auto withExif =
        spliceExifIntoJpeg(encoded, tiffContainer(info, width, height, colorSpace == "sRGB", true));
    if (!withExif && qEnvironmentVariableIsSet("HALVEX_TIMING"))
        std::fprintf(stderr, "export %s: written without its Exif block\n", qUtf8Printable(path));
    saveBytes(path, withExif ? *withExif : encoded);
}

void writeImageFile(std::span<const float> pixels, int width, int height, const QString &path, int format,
                    const std::string &colorSpace, const QColorSpace &space, const ExifInfo &info,
                    int quality, bool dither)
{
    // Offsets are 32-bit: refuse a TIFF that would reach 4 GiB before anything else.
    if (format == 0 && width > 0 && height > 0 && quint64(width) * quint64(height) * 6 >= (quint64(1) << 32))
        cannotWrite(path, QStringLiteral("a 16-bit TIFF must stay below 4 GiB"));
    // Four floats per pixel are required exactly, since the writers below index the span by width
    // and height without checking again.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height) * 4)
        fail(QStringLiteral("the full-resolution render did not complete"));
    const samples::Curve curve = curveNamed(colorSpace);
    const bool srgb = colorSpace == "sRGB";
    try {
        if (format == 0)
            writeTiff(pixels, width, height, path, curve, srgb, space, info);
        else if (format == 1)
            writeJpegFrom(
                [&](jpegrows::Writer &writer) {
                    // The last band may be short: 300 rows go as 128, 128 and 44, starting at rows
                    // 0, 128 and 256.
                    for (int y = 0; y < height; y += kJpegBand)
                        writer.addRows(pixels.data() + std::size_t(y) * std::size_t(width) * 4, y,
                                       std::min(kJpegBand, height - y));
                },
                width, height, path, colorSpace, space, info, quality, dither);
        else
            writePng(pixels, width, height, path, curve, srgb, space, info, dither);
    } catch (const std::bad_alloc &) {
        // Catches allocations made outside `converted`, such as those in addRows or the TIFF
        // directories. Runtime errors already carry their message and pass through.
        cannotWrite(path, QStringLiteral("not enough memory"));
    }
}
