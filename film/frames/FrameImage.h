#pragma once
// Reading frame images and finding their windows.

#include <QImage>
#include <QRect>
#include <QString>

// The file's image with its orientation applied; null when unreadable.
QImage readFrameImage(const QString &path);

// The image drawn over white as RGB32, so transparent areas count as white.
QImage flattenOverWhite(const QImage &image);

// The light window around the centre of a flattened image, grown by a small
// margin; a null rectangle when the centre is dark or the light area reaches
// all four edges.
QRect findFrameWindow(const QImage &flattened);
