// The tool overlays: the dust map, mask and gradient outlines with the
// selected one's handles, retouch spots with their sources, the spot being
// brushed and its ring, and the rings of the dust candidates.

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "ui/Theme.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/DustView.h"
#include "ui/canvas/OverlaySprites.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <numbers>

namespace {

// Draws the editing aids that lie over the picture, many of them as a wide soft stroke under a
// thin line, so that they show on light and dark areas alike. Points are mapped to widget
// coordinates before they are painted. Closed mask shapes and spot rings go through
// outlineSprites, whose key must hold everything that changes their look, or a stale image would
// be shown. Gradients, handles and the stroke under way are painted directly.
QPen outlinePen(const QColor &colour, double width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(colour, width, style, Qt::SquareCap, Qt::BevelJoin);
}

// Strokes the path twice, the wide halo first so the narrower line stays on top. With `white`, set
// for surround 2, an unselected outline swaps to a light halo and a dark line; a selected line
// takes the accent colour either way.
void strokeOutline(QPainter &p, const QPainterPath &path, bool selected, bool dashed, bool white)
{
    QPen halo = outlinePen(white ? QColor(255, 255, 255, 120) : QColor(0, 0, 0, 120), selected ? 3.0 : 2.5);
    if (dashed)
        halo.setDashPattern({1.6, 1.2});
    p.strokePath(path, halo);
    QPen line = selected ? outlinePen(theme::accentColor(), 1.5)
                         : outlinePen(white ? QColor(0, 0, 0, 115) : QColor(255, 255, 255, 115), 1.0);
    // Dash lengths count in pen widths: 1.5 x 2.6667 is 4 and 1.5 x 2 is 3, the same 4 on and 3
    // off that the 1.0 pen gets from {4, 3}.
    if (dashed)
        line.setDashPattern(selected ? QList<qreal>{2.6667, 2.0} : QList<qreal>{4.0, 3.0});
    p.strokePath(path, line);
}

// Gives the outline of the band a round brush of this radius leaves along the points, ready to be
// filled or stroked. No points give an empty path, and callers pass at least two, since a lone
// moveTo has no segment to stroke.
QPainterPath outlineStroke(const std::vector<QPointF> &points, double radius)
{
    QPainterPath line;
    if (points.empty())
        return line;
    line.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        line.lineTo(points[i]);
    QPainterPathStroker stroker;
    stroker.setWidth(2 * radius);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    // Merging the overlaps removes the inner edges where the band crosses itself.
    return stroker.createStroke(line).simplified();
}

// Qt strokes an antialiased outline at about a microsecond for each pixel of
// its length, whatever its shape: the outlines of one paint are held to this
// much length inside the view, far more than the masks the editor draws (a
// few thousand pixels each) and little enough that a shape zigzagging from
// edge to edge thousands of times cannot hold the window for seconds.
constexpr double maxOutlinePixels = 200'000;

// The length of the part of the segment a-b inside `r` (Liang and Barsky).
double lengthInside(QPointF a, QPointF b, const QRectF &r)
{
    const QPointF d = b - a;
    // t0 and t1 bound the part still inside, as fractions of the way from a to b. For a = (-50,
    // 10), b = (150, 10) and a box from 0 to 100 both ways, the left side raises t0 to 0.25 and
    // the right side lowers t1 to 0.75, so the result is 0.5 x 200 = 100.
    double t0 = 0, t1 = 1;
    const auto edge = [&](double p, double q) {
        if (p == 0)
            return q >= 0;
        const double t = q / p;
        if (p < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        return t0 <= t1;
    };
    if (!edge(-d.x(), a.x() - r.left()) || !edge(d.x(), r.right() - a.x()) ||
        !edge(-d.y(), a.y() - r.top()) || !edge(d.y(), r.bottom() - a.y()))
        return 0;
    return (t1 - t0) * std::hypot(d.x(), d.y());
}

// Two parallel lines across the view at the gradient's ends and the segment
// between them: the solid part and the far, dashed line.
void gradientLines(QPointF p0, QPointF p1, double a, QPainterPath &near, QPainterPath &far)
{
    const QPointF d = p1 - p0;
    // The floor of 1 avoids a division by zero when the ends coincide; u and n are then zero and
    // the lines shrink to points.
    const double len = std::max(1.0, std::hypot(d.x(), d.y()));
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    // Each line starts with its own moveTo, so a caller may pass one path as both near and far, as
    // paintMaskOutlines does for masks.
    near.moveTo(p0 - a * n);
    near.lineTo(p0 + a * n);
    near.moveTo(p0);
    near.lineTo(p1);
    far.moveTo(p1 - a * n);
    far.lineTo(p1 + a * n);
}

} // namespace

// Stretches the dust map over the view rect. The map is computed again only when the image's cache
// key or the clamped sensitivity changes, so zooming and panning redraw the kept one.
void Canvas::paintDustView(QPainter &p)
{
    const QImage &image = doc.image();
    if (image.isNull())
        return;
    const double c = std::clamp(appSettings()->value("dustSensitivity", 50.0).toDouble(), 0.0, 100.0);
    const QString key = QStringLiteral("%1|%2")
                            .arg(image.cacheKey())
                            .arg(QString::number(c, 'g', QLocale::FloatingPointShortest));
    if (key != dustViewKey) {
        dustViewImage = dustview::dustMap(image, c);
        dustViewKey = key;
    }
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(viewRect()), dustViewImage);
    p.restore();
}

// Works in two passes: the outlines of enabled masks and exposure gradients, clipped to the view,
// then the handles of the selected one with clipping off. Hiding the mask lines hides the handles
// too.
void Canvas::paintMaskOutlines(QPainter &p)
{
    const Recipe &r = doc.currentLook().recipe;
    if ((r.masks.empty() && r.exposureGradients.empty()) || doc.maskLinesHidden())
        return;
    p.save();
    const bool white = surround == 2;
    const QRect v = viewRect();
    // Twice the longer side exceeds the view's diagonal, which is at most 1.42 times that side, so
    // a gradient line through a point in the view spans it at any angle.
    const double a = 2.0 * std::max(v.width(), v.height());
    const std::string &selected = doc.selectedMaskId();
    const qreal dpr = devicePixelRatioF();
    const QRgb accent = theme::accentColor().rgba();
    p.setClipRect(v, Qt::ReplaceClip);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);

    double outlined = 0; // length of the outlines drawn, in pixels inside the view
    for (const LocalMask &m : r.masks) {
        if (!m.enabled || m.points.empty())
            continue;
        std::vector<QPointF> P;
        for (const PointD &pt : m.points)
            P.push_back(toWidget(pt));
        QPainterPath path;
        if (m.shape == LocalMask::Polygon && P.size() >= 3) {
            double length = 0;
            for (std::size_t i = 0; i < P.size(); ++i)
                length += lengthInside(P[i], P[(i + 1) % P.size()], QRectF(v));
            // One that would go past the limit is left without its outline.
            if (outlined + length > maxOutlinePixels)
                continue;
            // A skipped mask adds nothing, so a later, shorter one may still be drawn: with
            // 150,000 used, 60,000 is refused but 40,000 after it fits.
            outlined += length;
            path.moveTo(P[0]);
            for (std::size_t i = 1; i < P.size(); ++i)
                path.lineTo(P[i]);
            path.closeSubpath();
        } else if (m.shape == LocalMask::Oval && P.size() >= 3) {
            for (int k = 0; k <= 64; ++k) {
                const double t = k * 2 * std::numbers::pi / 64;
                // P[0] is the centre, P[1] and P[2] the ends of two half axes: k = 0 gives P[1]
                // and k = 16 gives P[2]. The axes need not be at right angles.
                const QPointF q = P[0] + std::cos(t) * (P[1] - P[0]) + std::sin(t) * (P[2] - P[0]);
                if (k == 0)
                    path.moveTo(q);
                else
                    path.lineTo(q);
            }
        } else if (m.shape == LocalMask::Gradient && P.size() >= 2) {
            gradientLines(P[0], P[1], a, path, path);
        }
        if (path.isEmpty())
            continue;
        // A gradient's lines cross the whole view: an image of them would
        // blend as many pixels as painting them, so only the closed shapes
        // keep theirs (the 8 ms goal for 10 outlines and 50 spots).
        const bool sel = m.id == selected, dashed = m.stops < 0;
        if (m.shape == LocalMask::Gradient) {
            strokeOutline(p, path, sel, dashed, white);
            continue;
        }
        overlaysprites::Key key;
        key.add('M').add(sel).add(dashed).add(white).add(int(m.shape)).add(QRectF(v)).add(dpr).add(accent);
        key.add(width()).add(height());
        for (QPointF q : P)
            key.add(q);
        // Three pixels leave room for half of the 3.0 halo and its soft edge. The result is cut to
        // the view and the widget, so the sizes of both are part of the key.
        const QRectF bounds = path.controlPointRect().adjusted(-3, -3, 3, 3) & QRectF(v) & QRectF(rect());
        outlineSprites.draw(p, key, bounds, dpr, [&](QPainter &q) {
            q.setClipRect(v);
            q.setBrush(Qt::NoBrush);
            strokeOutline(q, path, sel, dashed, white);
        });
    }

    for (const ExposureGradient &g : r.exposureGradients) {
        const bool oval = g.shape.value_or(0) == 1;
        if (!g.enabled || g.pointCount < (oval ? 3 : 2))
            continue;
        const bool sel = g.id == selected;
        if (oval) {
            auto ellipse = [&](double s) {
                QPainterPath path;
                for (int k = 0; k <= 96; ++k) {
                    const double t = k * 2 * std::numbers::pi / 96;
                    const PointD c = g.points[0], p1 = g.points[1], p2 = g.points[2];
                    const PointD q{c.x + s * (std::cos(t) * (p1.x - c.x) + std::sin(t) * (p2.x - c.x)),
                                   c.y + s * (std::cos(t) * (p1.y - c.y) + std::sin(t) * (p2.y - c.y))};
                    if (k == 0)
                        path.moveTo(toWidget(q));
                    else
                        path.lineTo(toWidget(q));
                }
                return path;
            };
            const double f = std::clamp(g.feather.value_or(0.5), 0.0, 1.0);
            const bool inverted = g.inverted.value_or(false);
            // With feather 0.25 the inner ring lies at 0.75 of the oval; at 0 both rings coincide
            // and at 1 the inner one shrinks to the centre. The outer ring is dashed, or the inner
            // one when inverted.
            strokeOutline(p, ellipse(1 - f), sel, inverted, white);
            strokeOutline(p, ellipse(1), sel, !inverted, white);
        } else {
            QPainterPath near, far;
            gradientLines(toWidget(g.points[0]), toWidget(g.points[1]), a, near, far);
            strokeOutline(p, near, sel, false, white);
            strokeOutline(p, far, sel, true, white);
        }
    }

    // The view clip ends here so that handles at the picture's edge show whole.
    p.setClipping(false);
    const std::vector<PointD> handles = selectedHandles();
    // The first enabled match counts, and a mask wins over a gradient with the same id. Both
    // pointers look into the current recipe, so they hold only while it stays unchanged.
    const LocalMask *mask = nullptr;
    const ExposureGradient *gradient = nullptr;
    for (const LocalMask &m : r.masks)
        if (m.id == selected && m.enabled && !mask)
            mask = &m;
    if (!mask)
        for (const ExposureGradient &g : r.exposureGradients)
            if (g.id == selected && g.enabled && !gradient)
                gradient = &g;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        bool marked = false;
        if (mask) {
            marked = (mask->shape == LocalMask::Oval && i == 0) ||
                     (mask->shape == LocalMask::Ai && i < mask->labels.size() && mask->labels[i] == 0);
        } else if (gradient) {
            const bool oval = gradient->shape.value_or(0) == 1;
            marked = (oval && i == 0) || (!oval && i == 2);
        }
        p.setPen(outlinePen(marked ? theme::accentColor() : QColor(Qt::white), 1.4));
        p.setBrush(marked ? QColor(Qt::white) : theme::accentColor());
        const double radius = marked ? 5.5 : 4.5;
        p.drawEllipse(toWidget(handles[i]), radius, radius);
    }
    p.restore();
}

// Paints three independent things: the rings of the stored spots if outlines are shown, the band
// of the stroke under way, and the dotted size ring at the pointer. Shapes and spots are matched
// by index, and the loop stops at the shorter list.
void Canvas::paintSpots(QPainter &p)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const std::vector<SpotShape> shapes = spotShapes();
    const auto &spots = doc.currentLook().recipe.spots;
    if (spotOutlinesShown()) {
        // Each spot's rings are painted once into an image of their own and
        // blitted while the spot and the view stay the same (the 8 ms goal
        // for 10 outlines and 50 spots: the dashed and shadowed rings cost
        // most of it).
        const qreal dpr = devicePixelRatioF();
        const QRgb accent = theme::accentColor().rgba();
        for (std::size_t i = 0; i < shapes.size() && i < spots.size(); ++i) {
            const SpotShape &s = shapes[i];
            const Spot &spot = spots[i];
            const bool selected = int(i) == doc.selectedSpotIndex();
            const bool remove = spot.mode == "remove";
            const bool brushed = s.path.size() >= 2;
            overlaysprites::Key key;
            key.add('S').add(s.centre).add(s.source).add(s.radius).add(selected).add(spot.on).add(remove);
            key.add(dpr).add(accent).add(width()).add(height());
            for (QPointF q : s.path)
                key.add(q);
            // A brushed spot's outline keeps within its radius of the path.
            double left = s.centre.x(), right = left, top = s.centre.y(), bottom = top;
            for (QPointF q : s.path) {
                left = std::min(left, q.x()), right = std::max(right, q.x());
                top = std::min(top, q.y()), bottom = std::max(bottom, q.y());
            }
            // A path from x 100 to 160 with radius 20 gives a reach from 77 to 183; the extra 3
            // takes in the shadow pen.
            const double m = s.radius + 3;
            const QRectF reach = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-m, -m, m, m);
            auto around = [&](QPointF at) { return reach.translated(at - s.centre); };
            // The box around both spot and source also holds the straight line between them. A
            // remove spot draws no source, so its own box is enough.
            const QRectF bounds =
                (remove ? around(s.centre) : around(s.centre) | around(s.source)) & QRectF(rect());
            outlineSprites.draw(p, key, bounds, dpr, [&](QPainter &q) {
                const QPainterPath outline = brushed ? outlineStroke(s.path, s.radius) : QPainterPath();
                QColor k = selected ? theme::accentColor() : QColor(255, 255, 255, 220);
                if (!spot.on)
                    k.setAlpha(110);
                auto draw = [&](QPointF at, const QPainterPath &shifted) {
                    if (brushed)
                        q.drawPath(shifted);
                    else
                        q.drawEllipse(at, s.radius, s.radius);
                };
                q.setBrush(Qt::NoBrush);
                if (!remove) {
                    q.setPen(outlinePen(k, 1.2, Qt::DashLine));
                    draw(s.source, outline.translated(s.source - s.centre));
                    const QPointF d = s.source - s.centre;
                    const double len = std::hypot(d.x(), d.y());
                    // The line runs from rim to rim, 30 long for centres 50 apart with radius 10.
                    // Rings that touch or overlap get none, so len is not zero in the division
                    // either.
                    if (len > 2 * s.radius) {
                        const QPointF e = d / len;
                        q.drawLine(s.source - s.radius * e, s.centre + s.radius * e);
                    }
                }
                const Qt::PenStyle style = spot.on ? Qt::SolidLine : Qt::DotLine;
                q.setPen(outlinePen(QColor(0, 0, 0, spot.on ? 140 : 70), 3.0, style));
                draw(s.centre, outline);
                q.setPen(outlinePen(k, selected ? 2.0 : 1.4, style));
                draw(s.centre, outline);
            });
        }
    }
    if (spotStroke && strokePoints.size() >= 2) {
        std::vector<QPointF> pts;
        for (const PointD &pt : strokePoints)
            pts.push_back(toWidget(pt));
        // One radius, measured at the first point, serves the whole stroke.
        const QPainterPath path = outlineStroke(pts, spotRadiusPixels(pts.front()));
        p.fillPath(path, QColor(255, 255, 255, 50));
        p.strokePath(path, outlinePen(QColor(255, 255, 255, 200), 1.2));
    }
    const auto &shown = doc.shown();
    if (hoverValid && insidePicture(hoverPoint) && spotDrag < 0 && shown && shown->loaded.width > 0 &&
        shown->loaded.height > 0) {
        const double r = spotRadiusPixels(hoverPoint);
        p.setPen(outlinePen(QColor(255, 255, 255, 120), 1.0, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(hoverPoint, r, r);
    }
    p.restore();
}

void Canvas::paintDustRings(QPainter &p)
{
    const std::vector<DustRing> rings = dustRings();
    if (rings.empty())
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    for (const DustRing &ring : rings) {
        // The dark ring shows 0.75 on each side of the coloured one, which sets it off from the
        // picture.
        p.setPen(outlinePen(QColor(0, 0, 0, 150), 3.0));
        p.drawEllipse(ring.centre, ring.radius, ring.radius);
        p.setPen(outlinePen(QColor(255, 80, 60), 1.5));
        p.drawEllipse(ring.centre, ring.radius, ring.radius);
    }
    p.restore();
}
