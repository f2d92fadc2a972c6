/*
 * Keeps painted overlay items as images under their key bytes, so a repeat costs one blit. Drawing
 * marks a sprite as used; pruning erases the unmarked ones and clears the marks for the next
 * round. Both keep `pixels` equal to the area held, which the cache limit is tested against.
 */
#include "ui/canvas/OverlaySprites.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace overlaysprites {

// A hit ignores `bounds`, `dpr` and `paint`, so the key must cover whatever changes the look or
// place.
void Cache::draw(QPainter &p, const Key &key, const QRectF &bounds, qreal dpr,
                 const std::function<void(QPainter &)> &paint)
{
    auto found = sprites.find(key.bytes);
    if (found == sprites.end()) {
        // Whole device pixels, so the image lands on the device unresampled.
        const int left = int(std::floor(bounds.left() * dpr)), top = int(std::floor(bounds.top() * dpr));
        // Rounding outwards keeps partly covered pixels: 20.1 at ratio 1.5 is 30.15, so 31.
        const int right = int(std::ceil(bounds.right() * dpr)),
                  bottom = int(std::ceil(bounds.bottom() * dpr));
        const qint64 area = qint64(std::max(0, right - left)) * std::max(0, bottom - top);
        if (area > maxItemPixels || pixels + area > maxCachePixels) {
            paint(p);
            return;
        }
        Sprite sprite;
        sprite.at = QPointF(left / dpr, top / dpr);
        // Empty bounds are cached without an image and never painted.
        if (area > 0) {
            sprite.image = QImage(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
            sprite.image.fill(Qt::transparent);
            sprite.image.setDevicePixelRatio(dpr);
            QPainter q(&sprite.image);
            q.setRenderHints(p.renderHints());
            q.translate(-sprite.at);
            paint(q);
            ++paintCount;
            pixels += area;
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
            pixels -= qint64(it->image.width()) * it->image.height();
            it = sprites.erase(it);
        }
    }
}

} // namespace overlaysprites
