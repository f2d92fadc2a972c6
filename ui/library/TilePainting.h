#pragma once
// The geometry and pixels of one filmstrip tile, free of widgets: where the
// picture, the marks and the texts go inside a tile, the pixel size and cache
// key of the scaled thumbnail, and the scaled thumbnail itself.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

namespace tiles {

// The strip's tiles; the grid's from the setting, see gridTileSize.
inline constexpr QSize stripTileSize{132, 106};

// Width clamped to 120..420, height width × 172 / 196 rounded down.
QSize gridTileSize(int width);

// The painted tile inside the item rectangle (3 in on the left, 4 at the top).
QRectF tileRect(const QRectF &item);
// Where the thumbnail may go inside the tile.
QRectF pictureArea(const QRectF &tile);
// The grey outline drawn while no thumbnail is held.
QRectF placeholderRect(const QRectF &area);
// The copies of a thumbnail that tiles of these sizes paint at this device
// pixel ratio, each scaled as a tile's paint would scale it.
QList<QImage> scaledForTiles(const QImage &image, const QList<QSize> &tileSizes, qreal devicePixelRatio);
// The image's size fitted into the area, aspect kept, centred.
QRectF fittedRect(const QSize &image, const QRectF &area);
// The fitted size in device pixels, rounded.
QSize devicePixels(const QSizeF &fitted, qreal devicePixelRatio);
// "tile:<image key>:<w>x<h>": one entry per image, pixel size and ratio.
QString cacheKey(qint64 imageKey, const QSize &pixels);
// The thumbnail scaled smoothly to exactly these pixels.
QImage scaledTile(const QImage &image, const QSize &pixels);

// "✕" for a rejected picture, else one star per rating step; empty for 0.
QString ratingText(int rating);
// The rating pill's text rectangle, just above the name.
QRectF ratingRect(const QRectF &tile);
// The rounded backing of the pill for a text this wide.
QRectF ratingPill(const QRectF &ratingRect, qreal textAdvance);
QRectF nameRect(const QRectF &tile);
QPointF editedMarkCentre(const QRectF &tile);
QPointF labelDotCentre(const QRectF &tile);

} // namespace tiles
