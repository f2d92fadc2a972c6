#include "ui/canvas/OverlaySprites.h"

#include <QPainter>

#include <cmath>

namespace overlaysprites {

void Cache::draw(QPainter &p, const Key &key, const QRectF &bounds, qreal dpr,
                 const std::function<void(QPainter &)> &paint)
{
    auto found = sprites.find(key.bytes);
    if (found == sprites.end()) {
        // Whole device pixels, so the image lands on the device unresampled.
        const int left = int(std::floor(bounds.left() * dpr)), top = int(std::floor(bounds.top() * dpr));
        const int right = int(std::ceil(bounds.right() * dpr)),
                  bottom = int(std::ceil(bounds.bottom() * dpr));
        Sprite sprite;
        sprite.at = QPointF(left / dpr, top / dpr);
        if (right > left && bottom > top) {
            sprite.image = QImage(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
            sprite.image.fill(Qt::transparent);
            sprite.image.setDevicePixelRatio(dpr);
            QPainter q(&sprite.image);
            q.setRenderHints(p.renderHints());
            q.translate(-sprite.at);
            paint(q);
            ++paintCount;
        }
        found = sprites.insert(key.bytes, std::move(sprite));
    }
    found->used = true;
    if (!found->image.isNull())
        p.drawImage(found->at, found->image);
}

void Cache::prune()
{
    for (auto it = sprites.begin(); it != sprites.end();) {
        if (it->used) {
            it->used = false;
            ++it;
        } else {
            it = sprites.erase(it);
        }
    }
}

} // namespace overlaysprites
