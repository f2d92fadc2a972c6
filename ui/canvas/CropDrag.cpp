/*
 * Turns a press and the drag after it into a new crop rectangle or straighten angle. hitTest()
 * names the part that was grabbed, and dragCropRect() takes that Hit with the rectangle at the
 * press and the offset since then. Its proposals are cut back by fitCropRect() or, for an edge
 * with a fixed aspect, by aspectEdge() and placeCropRect(). These searches move away from the
 * start rectangle and fall back on it, so it should itself pass limits.inside, which must be set.
 * Nothing is kept between calls.
 */
#include "ui/canvas/CropDrag.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cropdrag {

Hit hitTest(const QRectF &frame, QPointF point, bool levelTool)
{
    if (levelTool)
        return {Kind::Line, 0, 0};
    const double x = point.x(), y = point.y();
    const double left = frame.left(), top = frame.top();
    const double right = left + frame.width(), bottom = top + frame.height();
    const bool nearLeft = std::abs(x - left) < tolerance;
    const bool nearRight = std::abs(x - right) < tolerance;
    const bool nearTop = std::abs(y - top) < tolerance;
    const bool nearBottom = std::abs(y - bottom) < tolerance;
    const bool withinX = left - tolerance < x && x < right + tolerance;
    const bool withinY = top - tolerance < y && y < bottom + tolerance;
    // In a frame under 20 px wide a point can be near both sides, and then left wins over right.
    // Top wins over bottom in the same way.
    const int sx = nearLeft ? -1 : nearRight ? 1 : 0;
    const int sy = nearTop ? -1 : nearBottom ? 1 : 0;
    // Corners come before edges, because a point near a corner passes the edge tests too.
    if (withinX && withinY && (nearLeft || nearRight) && (nearTop || nearBottom))
        return {Kind::Corner, sx, sy};
    if ((nearLeft || nearRight) && withinY)
        return {Kind::Edge, sx, 0};
    if (withinX && (nearTop || nearBottom))
        return {Kind::Edge, 0, sy};
    return {frame.contains(point) ? Kind::Inside : Kind::Outside, 0, 0};
}

static QRectF lerp(const QRectF &a, const QRectF &b, double t)
{
    return QRectF(a.x() + (b.x() - a.x()) * t, a.y() + (b.y() - a.y()) * t,
                  a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t);
}

QRectF fitCropRect(const QRectF &from, const QRectF &to, const InsideTest &inside)
{
    if (inside(to))
        return to;
    // lo is the share of the way known to fit and hi one known not to. If the limit lies at 0.3,
    // the tries 0.5, 0.25 and 0.375 leave lo at 0.25, and it closes in from below. from itself is
    // not tested.
    double lo = 0, hi = 1;
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2;
        if (inside(lerp(from, to, mid)))
            lo = mid;
        else
            hi = mid;
    }
    return lerp(from, to, lo);
}

std::optional<QRectF> placeCropRect(QSizeF size, double fixed, bool freeAxisIsY, double preferred,
                                    const Limits &limits)
{
    const double extent = freeAxisIsY ? limits.imageSize.y() : limits.imageSize.x();
    const double along = freeAxisIsY ? size.height() : size.width();
    // The room left along the free axis: a side of 300 in an extent of 1000 can start anywhere
    // from 0 to 700. A negative value means the size cannot fit at any position.
    const double d = extent - along;
    if (d < 0)
        return std::nullopt;
    auto at = [&](double pos) {
        return freeAxisIsY ? QRectF(fixed, pos, size.width(), size.height())
                           : QRectF(pos, fixed, size.width(), size.height());
    };
    double e = std::clamp(preferred, 0.0, d);
    if (limits.inside(at(e)))
        return at(e);
    std::optional<double> kept;
    // The preferred position failed, so 33 evenly spaced ones are tried and the fitting one
    // nearest to it is kept. With d = 700 they are 21.875 apart.
    for (int k = 0; k <= 32; ++k) {
        const double pos = k * d / 32;
        if (limits.inside(at(pos)) && (!kept || std::abs(pos - e) < std::abs(*kept - e)))
            kept = pos;
    }
    if (!kept)
        return std::nullopt;
    double g = *kept;
    // Closes the gap between the kept position, which fits, and the preferred one, which does not.
    // g moves only to positions that passed, so the result fits.
    for (int i = 0; i < 24; ++i) {
        const double mid = (g + e) / 2;
        if (limits.inside(at(mid)))
            g = mid;
        else
            e = mid;
    }
    return at(g);
}

// An edge drag with a fixed aspect along one axis: the grown side, the other
// side from the aspect, centred on the start's centre across; the largest
// size that fits when the proposed one does not.
static QRectF aspectEdge(const QRectF &r, double proposed, bool horizontal, bool fromLowSide,
                         const Limits &limits)
{
    // Callers must have checked that an aspect is set.
    const double a = *limits.aspect;
    auto attempt = [&](double side) -> std::optional<QRectF> {
        if (horizontal) {
            // Dragging the low side keeps the opposite side in place, so the origin moves as the
            // size changes.
            const double x = fromLowSide ? r.x() + r.width() - side : r.x();
            const double h = side / a;
            return placeCropRect(QSizeF(side, h), x, true, r.y() + r.height() / 2 - h / 2, limits);
        }
        const double y = fromLowSide ? r.y() + r.height() - side : r.y();
        const double w = a * side;
        return placeCropRect(QSizeF(w, side), y, false, r.x() + r.width() / 2 - w / 2, limits);
    };
    if (auto placed = attempt(proposed))
        return *placed;
    QRectF result = r;
    // The search starts from the present side. It also works when the proposal is smaller and hi
    // lies below lo. If no try fits, the start rectangle comes back unchanged.
    double lo = horizontal ? r.width() : r.height();
    double hi = proposed;
    for (int i = 0; i < 24; ++i) {
        const double mid = (lo + hi) / 2;
        if (auto placed = attempt(mid)) {
            result = *placed;
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return result;
}

QRectF dragCropRect(const Hit &hit, const QRectF &r, QPointF d, const Limits &limits)
{
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const double c = limits.minSide;
    const double dx = d.x(), dy = d.y();
    switch (hit.kind) {
    case Kind::Corner: {
        const double W = std::max(c, hit.sx < 0 ? w - dx : w + dx);
        const double H = std::max(c, hit.sy < 0 ? h - dy : h + dy);
        if (limits.aspect) {
            const double a = *limits.aspect;
            double W2 = W, H2 = H;
            // The side that was pulled further decides, and the other grows to match. With a =
            // 1.5, 300 by 100 becomes 300 by 200, and 150 by 200 becomes 300 by 200.
            if (W / a > H)
                H2 = W / a;
            else
                W2 = a * H;
            W2 = std::max(c, W2);
            H2 = std::max(c, H2);
            const QRectF target(hit.sx < 0 ? x + w - W2 : x, hit.sy < 0 ? y + h - H2 : y, W2, H2);
            return fitCropRect(r, target, limits.inside);
        }
        // Without an aspect the width is fitted first, then the height from that result. A side
        // blocked by the picture's edge thus does not stop the other, as a single joint fit would.
        const QRectF r1(hit.sx < 0 ? x + w - W : x, y, W, h);
        const QRectF f1 = fitCropRect(r, r1, limits.inside);
        const QRectF r2(hit.sx < 0 ? x + w - f1.width() : x, hit.sy < 0 ? y + h - H : y, f1.width(), H);
        return fitCropRect(f1, r2, limits.inside);
    }
    case Kind::Edge:
        if (hit.sx != 0) {
            const double W = std::max(c, hit.sx < 0 ? w - dx : w + dx);
            if (!limits.aspect)
                return fitCropRect(r, QRectF(hit.sx < 0 ? x + w - W : x, y, W, h), limits.inside);
            return aspectEdge(r, W, true, hit.sx < 0, limits);
        }
        if (hit.sy != 0) {
            const double H = std::max(c, hit.sy < 0 ? h - dy : h + dy);
            if (!limits.aspect)
                return fitCropRect(r, QRectF(x, hit.sy < 0 ? y + h - H : y, w, H), limits.inside);
            return aspectEdge(r, H, false, hit.sy < 0, limits);
        }
        return r;
    case Kind::Inside: {
        // The move is split by axis for the same reason: a frame pushed against one border can
        // still slide along it.
        const QRectF f1 = fitCropRect(r, QRectF(x + dx, y, w, h), limits.inside);
        return fitCropRect(f1, QRectF(f1.x(), f1.y() + dy, f1.width(), f1.height()), limits.inside);
    }
    default:
        return r;
    }
}

double rotateAngle(double atPress, QPointF pivot, QPointF press, QPointF now, bool wholeDegrees)
{
    const QPointF a = now - pivot, b = press - pivot;
    double delta = (std::atan2(a.y(), a.x()) - std::atan2(b.y(), b.x())) * 180 / std::numbers::pi;
    // atan2 jumps at half a turn. A drag from 170 to -170 degrees gives -340, which becomes the 20
    // degrees really turned.
    if (delta > 180)
        delta -= 360;
    if (delta < -180)
        delta += 360;
    double angle = atPress + delta;
    if (wholeDegrees)
        angle = std::round(angle);
    return std::clamp(angle, -45.0, 45.0);
}

} // namespace cropdrag
