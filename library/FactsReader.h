#pragma once
// A picture's facts read from the file itself: EXIF exposure and GPS in the
// first 256 KiB, LibRaw for RAW files that lack them, the XMP fields, the
// rating and label. No cache; safe on any thread.

#include "library/Facts.h"

#include <QByteArray>

namespace library {

Facts readFacts(const QString &path);
// lr:hierarchicalSubject of the picture's XMP, decoded.
QStringList readHierarchicalKeywords(const QString &path);

// The TIFF data in a file's head, as the EXIF readers see it.
struct TiffBlock {
    QByteArray head;
    qint64 start = 0;
    bool littleEndian = true;
};
// Exposure tags of one directory, filling fields still 0; hands back the
// Exif and GPS directory pointers.
void readExposureTags(const TiffBlock &block, quint32 ifdOffset, Facts &facts, quint32 &exifIfdOffset,
                      quint32 &gpsIfdOffset);
double readRational(const TiffBlock &block, qint64 entry);
double readDegrees(const TiffBlock &block, qint64 entry);
// The EXIF part of readFacts over a head alone (numbers and GPS).
void readExifFacts(const QByteArray &head, Facts &facts);

} // namespace library
