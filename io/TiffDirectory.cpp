#include "io/TiffDirectory.h"

#include <QtEndian>

#include <algorithm>

namespace {
void appendLe16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendLe32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

bool pointsAtDirectory(const IfdEntry &e)
{
    return e.ifdIndex >= 0;
}
bool pointsAtList(const IfdEntry &e)
{
    return !pointsAtDirectory(e) && e.ifdList.size() >= 2;
}
} // namespace

IfdEntry ifdEntry(quint16 tag, quint16 type, quint32 count, const QByteArray &value)
{
    IfdEntry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.value = value;
    return e;
}

QByteArray utf8z(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    bytes.append('\0');
    return bytes;
}

IfdEntry asciiEntry(quint16 tag, const QString &text)
{
    const QByteArray value = utf8z(text);
    return ifdEntry(tag, tifftype::Ascii, static_cast<quint32>(value.size()), value);
}

IfdEntry shortEntry(quint16 tag, quint16 value)
{
    return ifdEntry(tag, tifftype::Short, 1, shortBytes({value}));
}

IfdEntry longEntry(quint16 tag, quint32 value)
{
    return ifdEntry(tag, tifftype::Long, 1, rawBytes({value}));
}

QByteArray shortBytes(const QList<quint16> &values)
{
    QByteArray out;
    for (quint16 v : values)
        appendLe16(out, v);
    return out;
}

QByteArray rawBytes(const QList<quint32> &values)
{
    QByteArray out;
    for (quint32 v : values)
        appendLe32(out, v);
    return out;
}

QByteArray rationalBytes(quint32 numerator, quint32 denominator)
{
    return rawBytes({numerator, denominator});
}

QByteArray sRationalBytes(qint32 numerator, qint32 denominator)
{
    return rawBytes({static_cast<quint32>(numerator), static_cast<quint32>(denominator)});
}

QByteArray writeIfd(const IfdSet &input, quint32 firstOffset)
{
    IfdSet set = input;
    for (auto &dir : set)
        std::stable_sort(dir.begin(), dir.end(),
                         [](const IfdEntry &a, const IfdEntry &b) { return a.tag < b.tag; });

    // Layout: where each directory begins.
    QList<quint64> offsets;
    quint64 pos = firstOffset;
    for (const auto &dir : set) {
        offsets.append(pos);
        pos += 2 + 12 * quint64(dir.size()) + 4;
        for (const auto &e : dir) {
            if (pointsAtDirectory(e))
                continue;
            if (e.value.size() > 4)
                pos += (quint64(e.value.size()) + 1) & ~quint64(1);
        }
    }

    QByteArray out;
    out.reserve(static_cast<qsizetype>(pos - firstOffset));
    for (qsizetype i = 0; i < set.size(); ++i) {
        const auto &dir = set[i];
        const quint64 valueStart = offsets[i] + 2 + 12 * quint64(dir.size()) + 4;
        QByteArray values;
        appendLe16(out, static_cast<quint16>(dir.size()));
        for (const auto &e : dir) {
            appendLe16(out, e.tag);
            appendLe16(out, e.type);
            appendLe32(out, e.count);
            if (pointsAtDirectory(e)) {
                appendLe32(out, static_cast<quint32>(e.ifdIndex < offsets.size() ? offsets[e.ifdIndex] : 0));
            } else if (pointsAtList(e)) {
                appendLe32(out, static_cast<quint32>(valueStart + quint64(values.size())));
                for (qint32 index : e.ifdList)
                    appendLe32(values, static_cast<quint32>(
                                           index >= 0 && index < offsets.size() ? offsets[index] : 0));
                if (values.size() & 1)
                    values.append('\0');
            } else if (e.value.size() <= 4) {
                QByteArray field = e.value;
                field.append(4 - field.size(), '\0');
                out.append(field);
            } else {
                appendLe32(out, static_cast<quint32>(valueStart + quint64(values.size())));
                values.append(e.value);
                if (e.value.size() & 1)
                    values.append('\0');
            }
        }
        appendLe32(out, 0);
        out.append(values);
    }
    return out;
}

QByteArray writeTiffIfds(const IfdSet &set, quint32 stripCount, const QByteArray &stripOffsets)
{
    IfdSet copy = set;
    if (copy.isEmpty())
        copy.append(IfdDirectory());
    copy[0].append(ifdEntry(273, tifftype::Long, stripCount, stripOffsets));
    return writeIfd(copy, 8);
}

StripLayout stripLayout(quint64 bytesPerRow, quint32 height)
{
    StripLayout layout;
    quint64 rows = 1048576 / std::max<quint64>(bytesPerRow, 1);
    layout.rowsPerStrip = rows == 0 ? 1 : static_cast<quint32>(rows);
    layout.count = static_cast<quint32>((quint64(height) + layout.rowsPerStrip - 1) / layout.rowsPerStrip);
    for (quint32 k = 0; k < layout.count; ++k) {
        const quint64 stripRows =
            std::min<quint64>(layout.rowsPerStrip, quint64(height) - quint64(k) * layout.rowsPerStrip);
        layout.byteCounts.append(static_cast<quint32>(stripRows * bytesPerRow));
    }
    return layout;
}
