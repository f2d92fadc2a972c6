#pragma once
// The small TIFF toolkit every file writer shares: directory entries and the
// little-endian serialiser of a directory set. Nothing here reads TIFF.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace tifftype {
enum : quint16 { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7, SRational = 10 };
}

struct IfdEntry {
    quint16 tag = 0;
    quint16 type = 0;
    quint32 count = 0;     // written unchanged, never derived from the value
    QByteArray value;      // the values exactly as they go into the file
    qint32 ifdIndex = -1;  // a directory whose offset becomes the value
    QList<qint32> ifdList; // two or more directories (SubIFDs)
};

using IfdDirectory = QList<IfdEntry>;
using IfdSet = QList<IfdDirectory>; // index 0 is IFD0; set order is file order

IfdEntry ifdEntry(quint16 tag, quint16 type, quint32 count, const QByteArray &value);
IfdEntry asciiEntry(quint16 tag, const QString &text);
IfdEntry shortEntry(quint16 tag, quint16 value);
IfdEntry longEntry(quint16 tag, quint32 value);
QByteArray shortBytes(const QList<quint16> &values);
QByteArray rawBytes(const QList<quint32> &values);
QByteArray utf8z(const QString &text);

// RATIONAL and SRATIONAL values, numerator first.
QByteArray rationalBytes(quint32 numerator, quint32 denominator);
QByteArray sRationalBytes(qint32 numerator, qint32 denominator);

// The directory set as it stands at `firstOffset` in the file: entries sorted
// by tag, each directory followed by its out-of-line values at even offsets.
QByteArray writeIfd(const IfdSet &set, quint32 firstOffset);

// writeIfd at offset 8 of a copy of the set with StripOffsets added to IFD0.
QByteArray writeTiffIfds(const IfdSet &set, quint32 stripCount, const QByteArray &stripOffsets);

// Where the strips of a picture go: rows per strip for about 1 MiB strips.
struct StripLayout {
    quint32 rowsPerStrip = 1;
    quint32 count = 0;
    QList<quint32> byteCounts;
};
StripLayout stripLayout(quint64 bytesPerRow, quint32 height);
