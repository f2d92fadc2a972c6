#pragma once
// Places an Exif block into encoded JPEG and PNG bytes.

#include <QByteArray>
#include <optional>

// The JPEG with an APP1 "Exif" segment right after its start-of-image marker;
// nothing when the bytes are no JPEG or the block does not fit a segment.
std::optional<QByteArray> spliceExifIntoJpeg(const QByteArray &jpeg, const QByteArray &tiff);

// The PNG with an eXIf chunk right before its first IDAT chunk, found by
// walking the chunk list; nothing when the chunk list is not well formed.
std::optional<QByteArray> spliceExifIntoPng(const QByteArray &png, const QByteArray &tiff);

// CRC-32 of PNG and zlib (reflected polynomial 0xEDB88320).
quint32 pngCrc32(const QByteArray &bytes);
