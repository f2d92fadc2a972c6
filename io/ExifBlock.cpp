#include "io/ExifBlock.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace {
// Round half away from zero; negative, non-finite and huge results are held
// to the unsigned 32-bit range (a negative numerator is written as 0).
quint32 roundedUnsigned(double v)
{
    if (!std::isfinite(v))
        return 0;
    const double r = std::round(v);
    if (r <= 0)
        return 0;
    if (r >= double(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return static_cast<quint32>(r);
}

IfdEntry rational(quint16 tag, quint32 num, quint32 den)
{
    return ifdEntry(tag, tifftype::Rational, 1, rationalBytes(num, den));
}

QString captureText(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy:MM:dd HH:mm:ss");
}

QByteArray dmsBytes(const double v[3])
{
    return rationalBytes(roundedUnsigned(v[0]), 1) + rationalBytes(roundedUnsigned(v[1]), 1) +
           rationalBytes(roundedUnsigned(v[2] * 10000), 10000);
}

bool notExactlyZero(double v)
{
    return !(v == 0);
} // a NaN counts as not 0
} // namespace

ExifIfds exifIfd(const ExifInfo &info, int width, int height, bool srgb)
{
    ExifIfds out;

    QString description = info.description;
    description.remove(QChar(0));
    description = description.trimmed();
    if (description.isEmpty())
        description = info.userComment;
    if (!description.isEmpty())
        out.ifd0.append(asciiEntry(270, description));
    if (!info.make.isEmpty())
        out.ifd0.append(asciiEntry(271, info.make));
    if (!info.model.isEmpty())
        out.ifd0.append(asciiEntry(272, info.model));
    out.ifd0.append(shortEntry(274, 1));
    out.ifd0.append(asciiEntry(305, info.software.isEmpty() ? QStringLiteral("Halvex") : info.software));
    const bool hasTime = info.captureTime > 0;
    const QString time = hasTime ? captureText(info.captureTime) : QString();
    if (hasTime)
        out.ifd0.append(asciiEntry(306, time));
    if (!info.artist.isEmpty())
        out.ifd0.append(asciiEntry(315, info.artist));

    if (info.exposureTime > 0) {
        if (info.exposureTime < 1)
            out.exif.append(rational(33434, 1, std::max<quint32>(1, roundedUnsigned(1 / info.exposureTime))));
        else
            out.exif.append(rational(33434, roundedUnsigned(10 * info.exposureTime), 10));
    }
    if (info.fNumber > 0)
        out.exif.append(rational(33437, roundedUnsigned(10 * info.fNumber), 10));
    if (info.iso > 0)
        out.exif.append(shortEntry(34855, static_cast<quint16>(std::min<int32_t>(info.iso, 65535))));
    out.exif.append(ifdEntry(36864, tifftype::Undefined, 4, "0232"));
    if (hasTime) {
        out.exif.append(asciiEntry(36867, time));
        out.exif.append(asciiEntry(36868, time));
    }
    if (info.focalLength > 0)
        out.exif.append(rational(37386, roundedUnsigned(10 * info.focalLength), 10));
    if (!info.userComment.isEmpty()) {
        const QByteArray comment = QByteArray("ASCII\0\0\0", 8) + info.userComment.toLatin1();
        out.exif.append(ifdEntry(37510, tifftype::Undefined, static_cast<quint32>(comment.size()), comment));
    }
    out.exif.append(ifdEntry(40960, tifftype::Undefined, 4, "0100"));
    if (srgb)
        out.exif.append(shortEntry(40961, 1));
    out.exif.append(longEntry(40962, static_cast<quint32>(std::max(width, 0))));
    out.exif.append(longEntry(40963, static_cast<quint32>(std::max(height, 0))));
    if (info.focalLength35mm > 0)
        out.exif.append(shortEntry(41989, static_cast<quint16>(info.focalLength35mm & 0xFFFF)));
    if (!info.lensMake.isEmpty())
        out.exif.append(asciiEntry(42035, info.lensMake));
    if (!info.lensModel.isEmpty())
        out.exif.append(asciiEntry(42036, info.lensModel));

    bool hasPosition = false;
    for (int i = 0; i < 3; ++i)
        hasPosition = hasPosition || notExactlyZero(info.latitude[i]) || notExactlyZero(info.longitude[i]);
    if (info.hasGps == 1 && info.gpsStatus != 'V' && hasPosition) {
        out.gps.append(ifdEntry(0, tifftype::Byte, 4, QByteArray("\x02\x03\x00\x00", 4)));
        out.gps.append(asciiEntry(1, info.latitudeRef == 'S' ? "S" : "N"));
        out.gps.append(ifdEntry(2, tifftype::Rational, 3, dmsBytes(info.latitude)));
        out.gps.append(asciiEntry(3, info.longitudeRef == 'W' ? "W" : "E"));
        out.gps.append(ifdEntry(4, tifftype::Rational, 3, dmsBytes(info.longitude)));
        if (notExactlyZero(info.altitude)) {
            out.gps.append(ifdEntry(5, tifftype::Byte, 1, QByteArray(1, info.altitudeRef != 0 ? 1 : 0)));
            out.gps.append(rational(6, roundedUnsigned(std::abs(info.altitude) * 100), 100));
        }
    }
    return out;
}

QByteArray tiffContainer(const ExifInfo &info, int width, int height, bool srgb, bool jpeg)
{
    ExifIfds dirs = exifIfd(info, width, height, srgb);
    // A JPEG's Exif must carry its resolution: without one given, the Exif
    // default of 72 per inch, which the JPEG writer also puts in its header.
    const int dpi = info.dpi > 0 ? info.dpi : (jpeg ? kDefaultJpegDpi : 0);
    if (dpi > 0) {
        dirs.ifd0.append(rational(282, static_cast<quint32>(dpi), 1));
        dirs.ifd0.append(rational(283, static_cast<quint32>(dpi), 1));
        dirs.ifd0.append(shortEntry(296, 2));
    }
    if (jpeg) {
        dirs.ifd0.append(shortEntry(531, 1));
        dirs.exif.append(ifdEntry(37121, tifftype::Undefined, 4, QByteArray("\x01\x02\x03\x00", 4)));
    }
    IfdEntry exifPointer = ifdEntry(34665, tifftype::Long, 1, {});
    exifPointer.ifdIndex = 1;
    dirs.ifd0.append(exifPointer);
    IfdSet set{dirs.ifd0, dirs.exif};
    if (!dirs.gps.isEmpty()) {
        IfdEntry gpsPointer = ifdEntry(34853, tifftype::Long, 1, {});
        gpsPointer.ifdIndex = 2;
        set[0].append(gpsPointer);
        set.append(dirs.gps);
    }
    return QByteArray("II\x2A\x00\x08\x00\x00\x00", 8) + writeIfd(set, 8);
}
