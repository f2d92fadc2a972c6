#pragma once
// Reading the splash picture (1680 x 1000, two pixels per layout unit) back.

#include <QImage>

namespace splashpixels {

// The bar's fill is the accent over a grey track: strongly red against blue.
inline bool isBarFill(QRgb pixel)
{
    return qRed(pixel) - qBlue(pixel) > 60;
}

// The first pixel column right of the bar's start that is not filled, on a
// row through the middle of the bar (layout y 302 to 303.5).
inline int barEnd(const QImage &image)
{
    const int row = 605;
    int x = 680; // layout x 340
    while (x < image.width() && isBarFill(image.pixel(x, row)))
        ++x;
    return x;
}

// Layout units to pixels.
inline QRgb at(const QImage &image, double x, double y)
{
    return image.pixel(int(x * 2), int(y * 2));
}

inline bool cornersTransparent(const QImage &image)
{
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom),
                                QPoint(3, 3), QPoint(right - 3, bottom - 3)}) {
        if (qAlpha(image.pixel(corner)) != 0)
            return false;
    }
    return true;
}

} // namespace splashpixels
