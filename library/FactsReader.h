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

// Exposure facts a file's EXIF gives as 0, that is unknown.
struct UnknownExposure {
    bool shutter = false;
    bool aperture = false;
};

// The EXIF part of readFacts over a head alone (numbers and GPS); `unknown`,
// when given, learns which exposure facts the EXIF says are unknown.
void readExifFacts(const QByteArray &head, Facts &facts, UnknownExposure *unknown = nullptr);

} // namespace library
