/*
 * Opens a TIFF file once, takes the byte order from its first bytes and then serves directories
 * and tag values on request. All later reads go through readBytes, which gives the full length or
 * nothing, so callers only compare sizes. A directory read yields tags, and readValues turns such
 * a tag into numbers, going back to the file only when they do not fit in the entry.
 */
#include "library/readers/TiffFileReader.h"

#include <QtEndian>

#include <algorithm>

namespace thumbs {

namespace {

constexpr int maxEntries = 500;

} // namespace

TiffFileReader::TiffFileReader(const QString &path) : file_(path)
{
    if (!file_.open(QIODevice::ReadOnly))
        return;
    size_ = file_.size();
    if (size_ <= 8)
        return;
    const QByteArray head = file_.read(8);
    if (head.size() != 8)
        return;
    little_ = head.startsWith("II");
    ok_ = true;
}

quint16 TiffFileReader::u16(const char *p) const
{
    return little_ ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
}

quint32 TiffFileReader::u32(const char *p) const
{
    return little_ ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
}

QByteArray TiffFileReader::readBytes(qint64 offset, qint64 length)
{
    // Compared by subtraction, since offset + length could overflow for a huge length.
    if (!ok_ || offset < 0 || length < 0 || offset > size_ || length > size_ - offset || !file_.seek(offset))
        return {};
    QByteArray bytes = file_.read(length);
    return bytes.size() == length ? bytes : QByteArray();
}

quint32 TiffFileReader::u32At(qint64 position)
{
    const QByteArray bytes = readBytes(position, 4);
    return bytes.size() == 4 ? u32(bytes.constData()) : 0;
}

TiffDirectory TiffFileReader::readDirectory(quint32 offset)
{
    TiffDirectory directory;
    const QByteArray count = readBytes(offset, 2);
    if (count.size() != 2)
        return directory;
    const int n = std::min<int>(u16(count.constData()), maxEntries);
    if (n == 0)
        return directory;
    // A directory cut off by the end of the file comes back empty, not partly filled, because
    // readBytes is all or nothing.
    const QByteArray entries = readBytes(qint64(offset) + 2, qint64(n) * 12);
    for (qsizetype at = 0; at + 12 <= entries.size(); at += 12) {
        const char *e = entries.constData() + at;
        TiffTag tag;
        tag.type = u16(e + 2);
        tag.count = u32(e + 4);
        // A lone SHORT sits in the first two bytes of the field. In a big-endian file, 5 is stored
        // as 00 05 00 00, which read as 32 bits would give 327680.
        tag.value = tag.type == 3 && tag.count == 1 ? u16(e + 8) : u32(e + 8);
        tag.raw = QByteArray(e + 8, 4);
        directory.insert(u16(e), tag);
    }
    return directory;
}

QList<quint32> TiffFileReader::readValues(const TiffTag &tag)
{
    QList<quint32> values;
    if (tag.count == 0)
        return values;
    const qint64 unit = tag.type == 3 ? 2 : 4;
    // Two SHORTs take 4 bytes and are read from the entry itself; three take 6, so the field is
    // then the file offset of the list.
    const qint64 length = qint64(tag.count) * unit;
    // Larger than the file: no value list can be that long (and nothing is
    // allocated for it).
    const QByteArray bytes = length > 4 ? readBytes(tag.value, length) : tag.raw;
    const qint64 whole = std::min<qint64>(bytes.size() / unit, tag.count);
    values.reserve(whole);
    for (qint64 i = 0; i < whole; ++i) {
        const char *p = bytes.constData() + i * unit;
        values.append(unit == 2 ? u16(p) : u32(p));
    }
    return values;
}

} // namespace thumbs
