#pragma once
// A preview as stored, set upright by its Exif orientation (1 to 8).

#include <QImage>

QImage orientedImage(const QImage &stored, int exifOrientation);
