#pragma once
// Overlay pieces (a mask's outline, a spot's rings) painted once into small
// images of their own and blitted while nothing about them changes: stroking
// dozens of antialiased and dashed outlines on every paint cost more than a
// frame. Each piece is painted at the device pixels it lands on, so only the
// rounding of one blend more can tell it from painting it straight.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>

class QPainter;

namespace overlaysprites {

// The bytes of plain values, for the keys that say what a piece looks like.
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
    // Draws the piece `key` through `p`, painting it first with `paint` (in
    // the painter's coordinates, clipped to `bounds`) when the cache lacks it.
    // `p` paints on a device of device pixel ratio `dpr` without a transform.
    void draw(QPainter &p, const Key &key, const QRectF &bounds, qreal dpr,
              const std::function<void(QPainter &)> &paint);
    // Forgets the pieces not drawn since the last call.
    void prune();
    int size() const { return int(sprites.size()); }
    // How many pieces have been painted into images so far.
    int painted() const { return paintCount; }

private:
    struct Sprite {
        QImage image;
        QPointF at;
        bool used = true;
    };
    QHash<QByteArray, Sprite> sprites;
    int paintCount = 0;
};

} // namespace overlaysprites
