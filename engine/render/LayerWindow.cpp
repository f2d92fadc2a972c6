#include "engine/render/LayerWindow.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <mutex>

namespace layerwindow {

QRect actingBox(const std::vector<float> &weights, int width, int height)
{
    if (width <= 0 || height <= 0 || weights.size() < std::size_t(width) * std::size_t(height))
        return {};
    std::mutex lock;
    int left = width, right = -1, top = height, bottom = -1;
    workers::forRows(height, [&](int first, int last) {
        int l = width, r = -1, t = height, b = -1;
        for (int y = first; y < last; ++y) {
            const float *row = weights.data() + std::size_t(y) * std::size_t(width);
            int x0 = 0;
            while (x0 < width && !(row[x0] > 0))
                ++x0;
            if (x0 == width)
                continue;
            int x1 = width - 1;
            while (!(row[x1] > 0))
                --x1;
            l = std::min(l, x0);
            r = std::max(r, x1);
            t = std::min(t, y);
            b = std::max(b, y);
        }
        const std::lock_guard guard(lock);
        left = std::min(left, l);
        right = std::max(right, r);
        top = std::min(top, t);
        bottom = std::max(bottom, b);
    });
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

bool printedInBox(const QRect &box, int width, int height)
{
    return qint64(box.width()) * box.height() * 2 <= qint64(width) * height;
}

void blendInBox(unset::Buffer<float> &composite, const unset::Buffer<float> &layer, const QRect &box,
                const std::vector<float> &weights, int width)
{
    const std::size_t bw = std::size_t(std::max(0, box.width()));
    workers::forRows(box.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::size_t row = std::size_t(box.y() + y) * std::size_t(width) + std::size_t(box.x());
            for (std::size_t x = 0; x < bw; ++x) {
                const float w = std::min(weights[row + x], 1.0f);
                if (!(w > 0))
                    continue;
                float *base = composite.data() + (row + x) * 4;
                const float *over = layer.data() + (std::size_t(y) * bw + x) * 4;
                for (std::size_t c = 0; c < 3; ++c)
                    base[c] += (over[c] - base[c]) * w;
            }
        }
    });
}

} // namespace layerwindow
