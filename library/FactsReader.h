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

// The EXIF part of readFacts over a head alone (numbers and GPS).
void readExifFacts(const QByteArray &head, Facts &facts);

} // namespace library
