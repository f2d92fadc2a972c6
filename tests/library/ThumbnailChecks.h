#pragma once
// Checks of the thumbnails the library makes.

#include <QColor>
#include <QImage>

#include <cstdlib>

// Whether the image's centre is near COLOUR (within 40 levels a channel).
inline bool isMostly(const QImage &image, QColor colour)
{
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
           std::abs(c.blue() - colour.blue()) < 40;
}
