/*
 * Sets a stored image upright by a clockwise rotation, then a mirroring, skipping whichever the
 * orientation does not need.
 */
#include "readers/OrientedImage.h"

#include "picture/Orientation.h"

#include <QTransform>

QImage orientedImage(const QImage &stored, int exifOrientation)
{
    const int o = orientation::valid(exifOrientation);
    if (o == 1)
        return stored;
    // 5 and 7 are the quarter turns of 6 and 8 mirrored left to right.
    const int degrees = o == 3 ? 180 : (o == 5 || o == 6) ? 90 : (o == 7 || o == 8) ? 270 : 0;
    QImage upright =
        degrees ? stored.transformed(QTransform().rotate(degrees), Qt::FastTransformation) : stored;
    // The mirroring must follow the turn: for 5, mirroring before the 90 degree turn would give
    // the result of 7.
    if (o == 2 || o == 5 || o == 7)
        return upright.mirrored(true, false);
    if (o == 4)
        return upright.mirrored(false, true);
    return upright;
}
