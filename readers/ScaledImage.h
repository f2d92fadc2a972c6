#pragma once
// Decoding an encoded picture at a reduced size: the reader is told the size
// it should produce, so a JPEG decoder reduces while it decodes.

#include <QImage>

class QImageReader;

namespace thumbs {

// The reader's image, decoded to fit maxSize x maxSize (aspect kept) when its
// long side is larger, at its own size otherwise; null when reading fails.
QImage readScaledImage(QImageReader &reader, int maxSize);

} // namespace thumbs
