/*
 * Works out guides and crop handles as plain geometry in the coordinates of the rectangle it is
 * given. guideFigure() picks the figure by name and leaves the slanted and curved ones to
 * reciprocal() and spiral(); drawCropGuides() strokes the result. cropHandles() stands apart and
 * returns a path of bars without drawing it. No state is kept between calls.
 */
#include "ui/canvas/CropGuides.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

// From corner p at right angles to the diagonal a-b, into the rectangle and
// on to its far edge.
QLineF reciprocal(const QRectF &r, QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const QPointF c = r.center();
    // One of the two directions at right angles to the diagonal. The dot product with the way to
    // the centre picks the one that points into the rectangle.
    const QPointF candidate(d.y(), -d.x());
    const QPointF toCentre = c - p;
    const QPointF n =
        toCentre.x() * candidate.x() + toCentre.y() * candidate.y() > 0 ? candidate : QPointF(-d.y(), d.x());
    // t ends as the distance to the nearest side the ray meets. In a 200 by 100 rectangle, from
    // the top right corner against the falling diagonal, n is (-100, 200), the sides give 2 and
    // 0.5, and the line ends at (150, 100). Directions near zero are skipped to avoid dividing by
    // them.
    double t = 1e18;
    if (n.x() > 1e-9)
        t = std::min(t, (r.right() - p.x()) / n.x());
    if (n.x() < -1e-9)
        t = std::min(t, (r.left() - p.x()) / n.x());
    if (n.y() > 1e-9)
        t = std::min(t, (r.bottom() - p.y()) / n.y());
    if (n.y() < -1e-9)
        t = std::min(t, (r.top() - p.y()) / n.y());
    return QLineF(p, p + t * n);
}

void spiral(GuideFigure &f, const QRectF &r, int variant)
{
    const double phi = 1.6180339887;
    // The spiral is built in one orientation and mirrored point by point: variant 1 flips x, 2
    // flips both axes, 3 flips y, and other values flip nothing.
    const bool mirrorX = variant == 1 || variant == 2;
    const bool mirrorY = variant == 2 || variant == 3;
    auto mirror = [&](QPointF q) {
        return QPointF(mirrorX ? 2 * r.x() + r.width() - q.x() : q.x(),
                       mirrorY ? 2 * r.y() + r.height() - q.y() : q.y());
    };
    double qx = r.x(), qy = r.y(), qw = r.width(), qh = r.height();
    bool started = false;
    // Each round cuts a piece off the remaining rectangle, in turn from the left, top, right and
    // bottom. It ends after ten pieces or when a side is down to 2 px.
    for (int i = 0; i < 10 && qw > 2 && qh > 2; ++i) {
        const double right = qx + qw, bottom = qy + qh;
        QPointF F, C, E;
        QLineF divider;
        double a = 0;
        switch (i % 4) {
        case 0:
            // In a golden rectangle such as 161.8 by 100 the piece is a 100 px square and its arc
            // a quarter circle; other shapes give quarter ellipses. F is where the arc starts, C
            // its centre and E its end, and each E is the next round's F, so the curve has no
            // gaps.
            a = qw / phi;
            F = {qx, bottom};
            C = {qx + a, bottom};
            E = {qx + a, qy};
            divider = QLineF(qx + a, qy, qx + a, bottom);
            qx += a;
            qw -= a;
            break;
        case 1:
            a = qh / phi;
            F = {qx, qy};
            C = {qx, qy + a};
            E = {right, qy + a};
            divider = QLineF(qx, qy + a, right, qy + a);
            qy += a;
            qh -= a;
            break;
        case 2:
            a = qw / phi;
            F = {right, qy};
            C = {right - a, qy};
            E = {right - a, bottom};
            divider = QLineF(right - a, qy, right - a, bottom);
            qw -= a;
            break;
        default:
            a = qh / phi;
            F = {right, bottom};
            C = {right, bottom - a};
            E = {qx, bottom - a};
            divider = QLineF(qx, bottom - a, right, bottom - a);
            qh -= a;
            break;
        }
        for (int j = 0; j <= 16; ++j) {
            // Sixteen steps over a quarter turn: j = 0 lands on F and j = 16 on E.
            const double theta = j * 0.0625 * 1.5707963;
            const QPointF pt = mirror(C + (F - C) * std::cos(theta) + (E - C) * std::sin(theta));
            if (!started) {
                f.curve.moveTo(pt);
                started = true;
            } else {
                f.curve.lineTo(pt);
            }
        }
        f.lines.emplace_back(mirror(divider.p1()), mirror(divider.p2()));
    }
}

} // namespace

GuideFigure guideFigure(const QString &guide, const QRectF &r)
{
    GuideFigure f;
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    auto vertical = [&](double fx) { f.lines.emplace_back(x + w * fx, y, x + w * fx, y + h); };
    auto horizontal = [&](double fy) { f.lines.emplace_back(x, y + h * fy, x + w, y + h * fy); };
    const QPointF tl = r.topLeft(), tr(x + w, y), bl(x, y + h), br(x + w, y + h);
    if (guide == QLatin1String("thirds")) {
        vertical(1.0 / 3);
        vertical(2.0 / 3);
        horizontal(1.0 / 3);
        horizontal(2.0 / 3);
    } else if (guide == QLatin1String("grid")) {
        // Square cells, a twelfth of the longer side. A 1200 by 800 rectangle gives m = 100 with
        // 11 upright and 7 level lines; the - 1 in the loops keeps a line off the far border.
        const double m = std::max(w, h) / 12;
        if (m > 0) {
            for (int k = 1; k * m < w - 1; ++k)
                f.lines.emplace_back(x + k * m, y, x + k * m, y + h);
            for (int k = 1; k * m < h - 1; ++k)
                f.lines.emplace_back(x, y + k * m, x + w, y + k * m);
        }
    } else if (guide == QLatin1String("golden")) {
        vertical(0.381966);
        vertical(0.618034);
        horizontal(0.381966);
        horizontal(0.618034);
    } else if (guide.startsWith(QLatin1String("spiral"))) {
        f.antialiased = true;
        // The digit after the six letters is the variant; the bare name has none, and toInt() then
        // gives 0.
        spiral(f, r, guide.mid(6).toInt());
    } else if (guide == QLatin1String("diagonals")) {
        f.antialiased = true;
        // The four corner lines run at 45 degrees for the length of the shorter side, so they end
        // on the opposite long side and stay inside.
        const double s = std::min(w, h);
        f.lines = {QLineF(tl, br),
                   QLineF(bl, tr),
                   QLineF(tl, tl + QPointF(s, s)),
                   QLineF(br, br - QPointF(s, s)),
                   QLineF(tr, tr + QPointF(-s, s)),
                   QLineF(bl, bl + QPointF(s, -s))};
    } else if (guide == QLatin1String("triangles")) {
        f.antialiased = true;
        f.lines = {QLineF(tl, br), reciprocal(r, tr, tl, br), reciprocal(r, bl, tl, br)};
    } else if (guide == QLatin1String("triangles1")) {
        f.antialiased = true;
        f.lines = {QLineF(tr, bl), reciprocal(r, tl, tr, bl), reciprocal(r, br, tr, bl)};
    } else if (guide == QLatin1String("dynamic")) {
        f.antialiased = true;
        f.lines = {QLineF(tl, br),
                   QLineF(tr, bl),
                   reciprocal(r, tr, tl, br),
                   reciprocal(r, bl, tl, br),
                   reciprocal(r, tl, tr, bl),
                   reciprocal(r, br, tr, bl)};
    } else if (guide == QLatin1String("quarters")) {
        for (double q : {0.25, 0.5, 0.75})
            vertical(q);
        for (double q : {0.25, 0.5, 0.75})
            horizontal(q);
    } else if (guide == QLatin1String("centre")) {
        vertical(0.5);
        horizontal(0.5);
    }
    return f;
}

void drawCropGuides(QPainter &p, const QRectF &r, int alpha, const QString &guide)
{
    p.save();
    QPen pen(QColor(255, 255, 255, alpha), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    p.setPen(pen);
    const GuideFigure f = guideFigure(guide, r);
    if (f.antialiased)
        p.setRenderHint(QPainter::Antialiasing, true);
    for (const QLineF &line : f.lines)
        p.drawLine(line);
    if (!f.curve.isEmpty()) {
        // Without this, a brush already set on the painter would fill the spiral.
        p.setBrush(Qt::NoBrush);
        p.drawPath(f.curve);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    p.restore();
}

QPainterPath cropHandles(const QRectF &k)
{
    QPainterPath handles;
    // The two bars of a corner overlap in a 3 by 3 square. The default odd-even rule would leave a
    // hole there.
    handles.setFillRule(Qt::WindingFill);
    // On a short side the bars shrink with it: 30 px gives corner bars of 10 and, below, a middle
    // bar of 7.5. Together they take at most 11/12 of a side, so they stay apart.
    const double L = std::min({18.0, k.width() / 3, k.height() / 3});
    const double right = k.x() + k.width(), bottom = k.y() + k.height();
    handles.addRect(QRectF(k.x(), k.y(), L, 3));
    handles.addRect(QRectF(k.x(), k.y(), 3, L));
    handles.addRect(QRectF(right - L, k.y(), L, 3));
    handles.addRect(QRectF(right - 3, k.y(), 3, L));
    handles.addRect(QRectF(k.x(), bottom - 3, L, 3));
    handles.addRect(QRectF(k.x(), bottom - L, 3, L));
    handles.addRect(QRectF(right - L, bottom - 3, L, 3));
    handles.addRect(QRectF(right - 3, bottom - L, 3, L));
    const double M = std::min({16.0, k.width() / 4, k.height() / 4});
    const QPointF c = k.center();
    handles.addRect(QRectF(c.x() - M / 2, k.y(), M, 3));
    handles.addRect(QRectF(c.x() - M / 2, bottom - 3, M, 3));
    handles.addRect(QRectF(k.x(), c.y() - M / 2, 3, M));
    handles.addRect(QRectF(right - 3, c.y() - M / 2, 3, M));
    return handles;
}
