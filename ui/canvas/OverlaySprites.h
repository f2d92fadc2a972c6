#pragma once
// Overlay items (a mask's outline, a spot's rings) painted once into small
// images of their own and blitted while nothing about them changes: stroking
// dozens of antialiased and dashed outlines on every paint cost more than a
// frame. Each item is painted at the device pixels it lands on, so only the
// rounding of one blend more can tell it from painting it straight.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

namespace overlaysprites {

// The bytes of plain values, for the keys that say what an item looks like.
class Key {
public:
    template <typename T> Key &add(const T &value)
    {
        bytes.append(reinterpret_cast<const char *>(&value), sizeof(value));
        return *this;
    }
    Key &add(QPointF point) { return add(point.x()).add(point.y()); }
    Key &add(const QRectF &r) { return add(r.x()).add(r.y()).add(r.width()).add(r.height()); }
    QByteArray bytes;
};

class Cache {
public:
    // Items larger than this, or beyond this much in all, paint straight
    // (a ring at a high zoom can be larger than the window).
    static constexpr qint64 maxItemPixels = 1 << 20;
    static constexpr qint64 maxCachePixels = 8 << 20;

    // Draws the item `key` through `p`, painting it first with `paint` (in
    // the painter's coordinates, clipped to `bounds`) when the cache lacks it.
    // `p` paints on a device of device pixel ratio `dpr` without a transform.
    void draw(QPainter &p, const Key &key, const QRectF &bounds, qreal dpr,
              const std::function<void(QPainter &)> &paint);
    // Forgets the items not drawn since the last call.
    void prune();
    int size() const { return int(sprites.size()); }
    // How many items have been painted into images so far.
    int painted() const { return paintCount; }

private:
    struct Sprite {
        QImage image;
        QPointF at;
        bool used = true;
    };
    QHash<QByteArray, Sprite> sprites;
    qint64 pixels = 0; // held by the sprites
    int paintCount = 0;
};

} // namespace overlaysprites
