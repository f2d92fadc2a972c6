/*
 * Trims a plane of mask weights to the rectangle that matters and lays a layer's print over a base
 * by those weights. Both cutToBox overloads find the box through actingBoxOf, and their result
 * feeds blendInBox for a whole print or blendRowsInBox for a strip of rows. Both blends hand each
 * row to blendRow, so their sums agree. Workers write separate rows without a lock; only the box
 * search merges shared bounds.
 */
#include "engine/render/LayerWindow.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace layerwindow {

namespace {

// The smallest box of a width x height plane of weights that holds every
// weight above 0; empty when none is.
template <class Plane> QRect actingBoxOf(const Plane &weights, int width, int height)
{
    if (width <= 0 || height <= 0 || weights.size() < std::size_t(width) * std::size_t(height))
        return {};
    // Guards the four bounds below, which the workers share.
    std::mutex lock;
    // Starts inside out, so the first row with a weight replaces all four bounds, and right stays
    // -1 when no row has one.
    int left = width, right = -1, top = height, bottom = -1;
    workers::forRows(height, [&](int first, int last) {
        int l = width, r = -1, t = height, b = -1;
        for (int y = first; y < last; ++y) {
            const float *row = weights.data() + std::size_t(y) * std::size_t(width);
            int x0 = 0;
            // Written as a negated test so that a NaN weight counts as no weight, as it does in
            // blendRow.
            while (x0 < width && !(row[x0] > 0))
                ++x0;
            if (x0 == width)
                continue;
            // Needs no bounds check: the row has a weight above 0 at x0, so the scan stops there
            // at the latest.
            int x1 = width - 1;
            while (!(row[x1] > 0))
                --x1;
            l = std::min(l, x0);
            r = std::max(r, x1);
            t = std::min(t, y);
            b = std::max(b, y);
        }
        // Taken once per span of rows rather than per row; the local bounds keep the scan itself
        // free of locking.
        const std::lock_guard guard(lock);
        left = std::min(left, l);
        right = std::max(right, r);
        top = std::min(top, t);
        bottom = std::max(bottom, b);
    });
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

template <class Plane> Weights cutOf(const Plane &whole, int width, int height)
{
    Weights cut;
    cut.box = actingBoxOf(whole, width, height);
    // An empty box leaves values empty too, and the blends then have no rows to visit.
    if (cut.box.isEmpty())
        return cut;
    const std::size_t bw = std::size_t(cut.box.width());
    cut.values.resize(bw * std::size_t(cut.box.height()));
    workers::forRows(cut.box.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y)
            std::memcpy(cut.values.data() + std::size_t(y) * bw,
                        whole.data() + std::size_t(cut.box.y() + y) * std::size_t(width) +
                            std::size_t(cut.box.x()),
                        bw * sizeof(float));
    });
    return cut;
}

// One row of a layer over the picture, each pixel by its weight (at most 1).
void blendRow(float *base, const float *over, const float *weight, std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x) {
        const float w = std::min(weight[x], 1.0f);
        // Leaves the base exactly as it is for zero, negative and NaN weights.
        if (!(w > 0))
            continue;
        for (std::size_t c = 0; c < 3; ++c)
            base[x * 4 + c] += (over[x * 4 + c] - base[x * 4 + c]) * w;
    }
}

} // namespace

Weights cutToBox(const std::vector<float> &whole, int width, int height)
{
    return cutOf(whole, width, height);
}

// Moves the plane only when its box is the whole print, since values must hold exactly the rows of
// box. Otherwise cutOf searches again and copies the part out.
Weights cutToBox(unset::Buffer<float> &&whole, int width, int height)
{
    const QRect box = actingBoxOf(whole, width, height);
    if (box != QRect(0, 0, width, height))
        return cutOf(whole, width, height);
    Weights taken;
    taken.box = box;
    taken.values = std::move(whole);
    return taken;
}

bool printedInBox(const QRect &box, int width, int height)
{
    // Multiplied in 64 bits, as the pixel count of a large print can pass the int range. A 1000 x
    // 500 box in a 1000 x 1000 print gives 1000000 <= 1000000 and still counts as half.
    return qint64(box.width()) * box.height() * 2 <= qint64(width) * height;
}

void blendInBox(unset::Buffer<float> &composite, const unset::Buffer<float> &layer, const QRect &layerBox,
                const Weights &weights, int width)
{
    const QRect &box = weights.box;
    const std::size_t bw = std::size_t(std::max(0, box.width()));
    const std::size_t lw = std::size_t(std::max(0, layerBox.width()));
    workers::forRows(box.height(), [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *weight = weights.values.data() + std::size_t(y) * bw;
            float *base =
                composite.data() + (std::size_t(box.y() + y) * std::size_t(width) + std::size_t(box.x())) * 4;
            // Rows are counted from the top of layerBox, not of the print. The box must lie inside
            // layerBox: a negative offset would wrap to a huge index when cast to std::size_t.
            const float *over =
                layer.data() +
                (std::size_t(box.y() - layerBox.y() + y) * lw + std::size_t(box.x() - layerBox.x())) * 4;
            blendRow(base, over, weight, bw);
        }
    });
}

void blendRowsInBox(float *rows, int first, int count, const unset::Buffer<float> &layer,
                    const QRect &layerBox, const Weights &weights, int width)
{
    const QRect &box = weights.box;
    // The rows common to the strip and the box, in print coordinates. With first 100, count 50 and
    // a box of rows 120 to 219, rows 120 to 149 are blended.
    const int from = std::max(first, box.y()), to = std::min(first + count, box.y() + box.height());
    if (from >= to)
        return;
    const std::size_t bw = std::size_t(std::max(0, box.width()));
    const std::size_t lw = std::size_t(std::max(0, layerBox.width()));
    workers::forRows(to - from, [&](int a, int b) {
        for (int Y = from + a; Y < from + b; ++Y) {
            const float *weight = weights.values.data() + std::size_t(Y - box.y()) * bw;
            // Each of the three buffers has its own origin for print row Y: the strip's first row
            // here, the tops of box and layerBox for the other two.
            float *base = rows + (std::size_t(Y - first) * std::size_t(width) + std::size_t(box.x())) * 4;
            const float *over =
                layer.data() + (std::size_t(Y - layerBox.y()) * lw + std::size_t(box.x() - layerBox.x())) * 4;
            blendRow(base, over, weight, bw);
        }
    });
}

} // namespace layerwindow
