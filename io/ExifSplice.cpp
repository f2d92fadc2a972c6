#include "io/ExifSplice.h"

#include <QtEndian>

#include <zlib.h>

namespace {
QByteArray be32(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}
} // namespace

quint32 pngCrc32(const QByteArray &bytes)
{
    return quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

std::optional<QByteArray> spliceExifIntoJpeg(const QByteArray &jpeg, const QByteArray &tiff)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    if (jpeg.size() < 2 || quint8(jpeg[0]) != 0xFF || quint8(jpeg[1]) != 0xD8 || payload.size() >= 65534)
        return std::nullopt;
    const quint16 length = static_cast<quint16>(payload.size() + 2);
    QByteArray out;
    out.reserve(jpeg.size() + payload.size() + 4);
    out.append("\xFF\xD8\xFF\xE1", 4);
    out.append(char(length >> 8)).append(char(length & 0xFF));
    out.append(payload);
    out.append(jpeg.constData() + 2, jpeg.size() - 2);
    return out;
}

std::optional<QByteArray> spliceExifIntoPng(const QByteArray &png, const QByteArray &tiff)
{
    static const char signature[] = "\x89PNG\r\n\x1A\n";
    if (png.size() < 8 || !png.startsWith(QByteArray(signature, 8)))
        return std::nullopt;
    qint64 pos = 8;
    while (pos + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        const QByteArray type = png.mid(pos + 4, 4);
        if (type == "IDAT") {
            const QByteArray body = QByteArray("eXIf") + tiff;
            QByteArray out = png.left(pos);
            out.append(be32(static_cast<quint32>(tiff.size())));
            out.append(body);
            out.append(be32(pngCrc32(body)));
            out.append(png.mid(pos));
            return out;
        }
        if (type == "IEND")
            break;
        pos += 12 + qint64(length); // length, type, data, CRC
    }
    return std::nullopt;
}
