#pragma once
// The slowest road to a preview: the RAW itself developed at half size.

#include <QImage>

class LibRaw;

namespace thumbs {

// raw has its file open. Develops it at half size (camera white balance, 8
// bits, linear interpolation) and scales the result so that its long side is
// maxSize (smaller developments are enlarged). Null when LibRaw cannot
// develop the file or gives anything but 8-bit RGB. Comes out upright.
QImage halfSizeRawPreview(LibRaw &raw, int maxSize);

} // namespace thumbs
