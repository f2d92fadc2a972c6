#pragma once
// The quick-preview cache: a decoded RAW picture kept on disk (".hvxq") so a
// later decode with the same settings skips the RAW file. Readers treat every
// file as untrusted: a damaged or foreign file is ignored, never trusted.

#include "raw/DecodeKey.h"
#include "raw/DecodedPicture.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

// The version the caches are tied to: a new version invalidates them.
QByteArray cacheAppVersion();

// The 20-byte SHA-1 key of a decode; empty when the picture file is missing.
QByteArray quickPreviewKey(const DecodeKey &key);

// True when the file was committed. Refuses pictures that are not four
// channels, not opaque, or have an empty key; leaves no partial file.
bool writeQuickPreview(const QString &picturePath, const QByteArray &key, const DecodedPicture &picture);

// The picture stored for this key, or nothing for any mismatch or damage.
std::optional<DecodedPicture> readQuickPreview(const QString &picturePath, const QByteArray &key,
                                               const std::string &cameraColourPath);

// The file starts with the magic and stores exactly this key (nothing beyond
// the key is read).
bool quickPreviewValid(const QString &picturePath, const QByteArray &key);

bool hasQuickPreview(const QString &picturePath);
