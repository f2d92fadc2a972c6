/*
 * Paints a tile from back to front: backing, thumbnail or placeholder, edited mark, label dot,
 * rating pill, name and selection frame. The values come from the model's roles and the positions
 * from the tiles functions. Scaled thumbnails go through the application-wide QPixmapCache, so a
 * repaint at the same size is usually a plain copy.
 */
#include "ui/library/TileDelegate.h"

#include "library/RatingLabel.h"
#include "library/ThumbnailModel.h"
#include "ui/Theme.h"
#include "ui/library/TilePainting.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

TileDelegate::TileDelegate(QSize tileSize, QObject *parent) : QStyledItemDelegate(parent), tileSize_(tileSize)
{
}

// The size is the same for all rows. Changing it sends no signal, so a view that is already laid
// out has to be laid out again to pick it up.
QSize TileDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return tileSize_;
}

namespace {

QFont tileFont()
{
    // Sized in pixels, not points, because the text rectangles have fixed pixel heights (13 for
    // the rating, 16 for the name).
    QFont font = theme::smallFont();
    font.setPixelSize(10);
    return font;
}

void paintThumbnail(QPainter *painter, const QImage &image, const QList<QImage> &scaled, const QRectF &area)
{
    // The target is in logical units and pixels in device units: a target of 100 × 75 at ratio 1.5
    // needs 150 × 113 pixels.
    const QRectF target = tiles::fittedRect(image.size(), area);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QSize pixels = tiles::devicePixels(target.size(), ratio);
    if (pixels.isEmpty())
        return;
    // The image's own cache key is part of it, so a replaced thumbnail misses the old entry and is
    // scaled afresh.
    const QString key = tiles::cacheKey(image.cacheKey(), pixels);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // A copy scaled when the thumbnail loaded saves the scaling here.
        const auto ready = std::find_if(scaled.begin(), scaled.end(),
                                        [&pixels](const QImage &copy) { return copy.size() == pixels; });
        pixmap = QPixmap::fromImage(ready != scaled.end() ? *ready : tiles::scaledTile(image, pixels));
        // Set before the insert so that later cache hits carry it too. Without it, a pixmap 150
        // pixels wide would be drawn 150 logical units wide at ratio 1.5 instead of 100.
        pixmap.setDevicePixelRatio(ratio);
        QPixmapCache::insert(key, pixmap);
    }
    // The pixmap holds the target's device pixels. Where the painter only
    // scales by the pixel ratio, it goes on at a whole device pixel without
    // smoothing: a plain copy, where smoothing would resample every pixel.
    const QTransform device = painter->deviceTransform();
    // At most TxScale means no rotation or shear, and both factors equal to the ratio mean that
    // one pixmap pixel covers one device pixel.
    if (device.type() <= QTransform::TxScale && device.m11() == ratio && device.m22() == ratio) {
        const QPointF at = device.map(target.topLeft());
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        // drawPixmap takes logical coordinates, so the rounded device point is mapped back: at
        // ratio 1.5 with no offset, x = 7 maps to 10.5, rounds to 11 and returns as 7.33.
        painter->drawPixmap(device.inverted().map(QPointF(std::round(at.x()), std::round(at.y()))), pixmap);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        return;
    }
    painter->drawPixmap(target.topLeft(), pixmap);
}

void paintEditedMark(QPainter *painter, const QPointF &centre)
{
    painter->setPen(QPen(QColor(20, 20, 20), 1.5));
    painter->setBrush(theme::accentColor());
    painter->drawEllipse(centre, 7, 7);
    QPen lines(Qt::white, 1.2);
    lines.setCapStyle(Qt::RoundCap);
    painter->setPen(lines);
    for (qreal dy : {-2.6, 0.0, 2.6})
        painter->drawLine(QPointF(centre.x() - 3.5, centre.y() + dy),
                          QPointF(centre.x() + 3.5, centre.y() + dy));
}

} // namespace

void TileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    // The view paints its items with a shared painter, so the pens, brushes, font and hints set
    // below must not leak into the next tile.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const bool selected = option.state & QStyle::State_Selected;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const QRectF tile = tiles::tileRect(QRectF(option.rect));
    const int grey = selected ? 58 : hovered ? 46 : 36;
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(grey, grey, grey));
    painter->drawRoundedRect(tile, 5, 5);

    const QRectF area = tiles::pictureArea(tile);
    const QImage image = index.data(Qt::DecorationRole).value<QImage>();
    if (image.isNull()) {
        painter->setPen(QPen(QColor(70, 70, 70), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(tiles::placeholderRect(area), 3, 3);
    } else {
        paintThumbnail(painter, image, index.data(thumbs::ThumbnailModel::ScaledRole).value<QList<QImage>>(),
                       area);
    }

    // The mark and the label dot reach into the picture area, so they come after the thumbnail, in
    // opposite top corners.
    if (index.data(thumbs::ThumbnailModel::EditedRole).toBool())
        paintEditedMark(painter, tiles::editedMarkCentre(tile));

    const QString label = index.data(thumbs::ThumbnailModel::LabelRole).toString();
    if (!label.isEmpty()) {
        painter->setPen(QPen(QColor(20, 20, 20), 1.2));
        painter->setBrush(xmp::labelColor(label));
        painter->drawEllipse(tiles::labelDotCentre(tile), 5, 5);
    }

    const QFont font = tileFont();
    painter->setFont(font);
    // Measured with the font the painter uses, so that the pill's width and the name's elision
    // match the drawn text.
    const QFontMetricsF metrics(font);
    const int rating = index.data(thumbs::ThumbnailModel::RatingRole).toInt();
    if (rating != 0) {
        const QString text = tiles::ratingText(rating);
        const QRectF textRect = tiles::ratingRect(tile);
        painter->setPen(Qt::NoPen);
        // Translucent, because the pill lies over the bottom of the picture area.
        painter->setBrush(QColor(0, 0, 0, 150));
        painter->drawRoundedRect(tiles::ratingPill(textRect, metrics.horizontalAdvance(text)), 4, 4);
        painter->setPen(rating < 0 ? QColor(230, 90, 80) : theme::accentColor());
        painter->drawText(textRect, Qt::AlignCenter, text);
    }

    const QRectF name = tiles::nameRect(tile);
    painter->setPen(selected ? theme::textColor() : theme::dimTextColor());
    // Eliding in the middle keeps both ends of the name readable; the width is that of nameRect.
    painter->drawText(
        name, Qt::AlignCenter,
        metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, int(tile.width() - 8)));

    if (selected) {
        painter->setPen(QPen(theme::accentColor(), 2));
        painter->setBrush(Qt::NoBrush);
        // A 2 px pen reaches 1 px to either side of its path, so the inset of 1 keeps the frame
        // within the tile.
        painter->drawRoundedRect(tile.adjusted(1, 1, -1, -1), 5, 5);
    }
    painter->restore();
}
