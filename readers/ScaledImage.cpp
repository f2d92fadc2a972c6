/*
 * Settles the decoded size from the reader's reported size before reading.
 */
#include "readers/ScaledImage.h"

#include <QImageReader>

namespace thumbs {

QImage readScaledImage(QImageReader &reader, int maxSize)
{
    const QSize size = reader.size();
    // With maxSize 1500, 6000 x 4000 becomes 1500 x 1000; an unknown size is decoded unscaled.
    if (size.isValid() && maxSize > 0 && std::max(size.width(), size.height()) > maxSize)
        reader.setScaledSize(size.scaled(maxSize, maxSize, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace thumbs
