#pragma once
// The JPEG XL compressed previews that newer DNG files keep in their
// SubIFDs: the widest RGB one, put together from its tiles or strips and
// turned upright.

#include <QImage>
#include <QString>

namespace thumbs {

// Sides of 1..20000 pixels and at most this many pixels in all: a larger
// canvas (20000 x 20000 would take 1.2 GB) is refused before it is made.
constexpr int maxJxlPreviewSide = 20000;
constexpr qint64 maxJxlPreviewPixels = 100'000'000;

// Null when the file has no such preview or any piece of it fails: a piece
// missing, outside the file, not decoding completely, or decoding to a size
// its tags do not allow. Safe on any thread.
QImage readDngJxlPreview(const QString &path);

} // namespace thumbs
