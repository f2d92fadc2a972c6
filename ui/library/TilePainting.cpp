/*
 * Derives a tile's rectangles and scaled images from plain sizes. A thumbnail's size runs through
 * tileRect, pictureArea, fittedRect and devicePixels; scaledForTiles follows that same chain ahead
 * of painting, so its copies have the sizes a paint at the same tile size and ratio looks for.
 */
#include "ui/library/TilePainting.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace tiles {

QSize gridTileSize(int width)
{
    const int w = std::clamp(width, 120, 420);
    // Multiplying before the integer division keeps the ratio: 196 gives 172, and 120 gives 105.
    return {w, w * 172 / 196};
}

QRectF tileRect(const QRectF &item)
{
    return item.adjusted(3, 4, -3, -4);
}

QRectF pictureArea(const QRectF &tile)
{
    // Of the 26 px, 6 lie above the picture and 20 below it for the name. A 132 × 106 item has a
    // tile of 126 × 98 and an area of 114 × 72.
    return {tile.x() + 6, tile.y() + 6, tile.width() - 12, tile.height() - 26};
}

QRectF placeholderRect(const QRectF &area)
{
    const qreal dx = area.width() / 3, dy = area.height() / 4;
    return {area.x() + dx, area.y() + dy, area.width() - 2 * dx, area.height() - 2 * dy};
}

QRectF fittedRect(const QSize &image, const QRectF &area)
{
    if (image.isEmpty() || area.isEmpty())
        return {area.center(), QSizeF(0, 0)};
    // A 300 × 200 image in a 114 × 72 area becomes 108 × 72, with 3 px free on the left and right.
    const QSizeF fitted = QSizeF(image).scaled(area.size(), Qt::KeepAspectRatio);
    return {area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

QSize devicePixels(const QSizeF &fitted, qreal devicePixelRatio)
{
    return {qRound(fitted.width() * devicePixelRatio), qRound(fitted.height() * devicePixelRatio)};
}

QString cacheKey(qint64 imageKey, const QSize &pixels)
{
    return QStringLiteral("tile:%1:%2x%3").arg(imageKey).arg(pixels.width()).arg(pixels.height());
}

QImage scaledTile(const QImage &image, const QSize &pixels)
{
    if (image.isNull() || pixels.isEmpty())
        return {};
    // The aspect is already in the rounded size; keeping it again could miss the exact size by a
    // pixel.
    return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QList<QImage> scaledForTiles(const QImage &image, const QList<QSize> &tileSizes, qreal devicePixelRatio)
{
    QList<QImage> copies;
    for (const QSize &size : tileSizes) {
        const QRectF area = pictureArea(tileRect(QRectF(QPointF(0, 0), QSizeF(size))));
        const QSize pixels = devicePixels(fittedRect(image.size(), area).size(), devicePixelRatio);
        // Empty sizes are skipped, so copies are to be found by size, not by position in
        // tileSizes.
        if (!pixels.isEmpty())
            copies.append(scaledTile(image, pixels));
    }
    return copies;
}

QString ratingText(int rating)
{
    if (rating < 0)
        return QStringLiteral("✕");
    return QString(std::min(rating, 5), QChar(0x2605));
}

QRectF ratingRect(const QRectF &tile)
{
    return {tile.x() + 6, tile.y() + tile.height() - 34, tile.width() - 12, 13};
}

QRectF ratingPill(const QRectF &ratingRect, qreal textAdvance)
{
    const qreal width = textAdvance + 8;
    return {ratingRect.center().x() - width / 2, ratingRect.y(), width, ratingRect.height()};
}

QRectF nameRect(const QRectF &tile)
{
    return {tile.x() + 4, tile.y() + tile.height() - 18, tile.width() - 8, 16};
}

QPointF editedMarkCentre(const QRectF &tile)
{
    return {tile.x() + tile.width() - 12, tile.y() + 12};
}

QPointF labelDotCentre(const QRectF &tile)
{
    return {tile.x() + 11, tile.y() + 11};
}

} // namespace tiles
