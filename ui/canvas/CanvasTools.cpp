// Spots, dust candidates, brush strokes, mask handles, object points and the
// loupe on the canvas: the shapes they are drawn and hit-tested with, and
// the pointer branches that drive them.

#include "document/Document.h"
#include "ui/canvas/Canvas.h"

#include <QMouseEvent>

#include <cmath>
#include <limits>

namespace {

double length(QPointF d)
{
    return std::hypot(d.x(), d.y());
}

// In widget pixels. Pressing and hovering both use it, so the open hand shows where a press would
// grab a handle.
constexpr double handleReach = 13.5;

} // namespace

// Distance in widget pixels from q to the spot's centre, or to the nearest part of its path if it
// has one. For the source the whole shape is shifted by the offset between source and centre.
double Canvas::SpotShape::distance(QPointF q, bool toSource) const
{
    const QPointF b = toSource ? source - centre : QPointF();
    if (path.empty())
        return length(q - (centre + b));
    // A path of one point would have no segment and return this maximum; spotShapes only fills a
    // path from two points up.
    double best = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const QPointF u = path[i] + b, v = path[i + 1] + b;
        const QPointF uv = v - u;
        const double len2 = uv.x() * uv.x() + uv.y() * uv.y();
        // Projects q on the segment and clamps to its ends, with 0 for a segment of no length.
        // From (0, 0) to (10, 0) with q at (14, 3), t is 1.4, clamped to 1, and the distance is 5.
        double t = len2 > 0 ? ((q - u).x() * uv.x() + (q - u).y() * uv.y()) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, length(q - (u + uv * t)));
    }
    return best;
}

namespace {

// A radius given as a fraction of the picture's long side, in widget pixels at p.
double radiusOnWidget(const Canvas &c, PointD p, double r, double w, double h)
{
    const QPointF a = c.toWidget(p);
    // The radius refers to the long side but x is a fraction of the width, hence the conversion:
    // 0.01 on a 2000 by 3000 picture is 30 pixels, or 0.015 in x. Mapping both points through
    // toWidget brings in the zoom.
    const QPointF b = c.toWidget(PointD{p.x + r * std::max(w, h) / w, p.y});
    return length(b - a);
}

} // namespace

std::vector<Canvas::SpotShape> Canvas::spotShapes() const
{
    std::vector<SpotShape> shapes;
    const auto &shown = doc.shown();
    if (!shown || shown->loaded.width <= 0 || shown->loaded.height <= 0)
        return shapes;
    const double w = shown->loaded.width, h = shown->loaded.height;
    // One shape for each spot, in recipe order: spotPress uses the index of a shape as the index
    // of the spot.
    for (const Spot &s : doc.currentLook().recipe.spots) {
        SpotShape shape;
        shape.centre = toWidget(PointD{s.x, s.y});
        shape.source = toWidget(PointD{s.sx, s.sy});
        shape.radius = radiusOnWidget(*this, PointD{s.x, s.y}, s.radius, w, h);
        if (s.path.size() >= 2)
            for (const PointD &pt : s.path)
                shape.path.push_back(toWidget(pt));
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

std::vector<Canvas::DustRing> Canvas::dustRings() const
{
    std::vector<DustRing> rings;
    const auto &shown = doc.shown();
    if (!doc.dustCandidatesShown() || !shown || shown->loaded.width <= 0 || shown->loaded.height <= 0)
        return rings;
    const double w = shown->loaded.width, h = shown->loaded.height;
    for (const Spot &s : doc.dust().spots) {
        const PointD p{s.x, s.y};
        // At least 7 pixels, so that a speck can still be seen and hit when zoomed out. The order
        // matches the candidates, as dustPress hands the index back to the document.
        rings.push_back({toWidget(p), std::max(7.0, radiusOnWidget(*this, p, s.radius, w, h) + 3)});
    }
    return rings;
}

double Canvas::spotRadiusPixels(QPointF at) const
{
    const auto &shown = doc.shown();
    if (!shown || shown->loaded.width <= 0 || shown->loaded.height <= 0)
        return 0;
    return radiusOnWidget(*this, toPicture(at), doc.spotRadiusNow(), shown->loaded.width,
                          shown->loaded.height);
}

bool Canvas::spotOutlinesShown() const
{
    const std::string &when = doc.spotOutlinesNow();
    if (when == "never")
        return false;
    if (when == "auto")
        return spotDrag >= 0 || (hoverValid && insidePicture(hoverPoint));
    // Any setting other than the two above shows the outlines.
    return true;
}

// The points that can be dragged, as picture fractions. A hidden or disabled mask gives none, so
// it can't be grabbed either.
std::vector<PointD> Canvas::selectedHandles() const
{
    const std::string &id = doc.selectedMaskId();
    if (id.empty() || doc.maskLinesHidden())
        return {};
    const Recipe &r = doc.currentLook().recipe;
    for (const LocalMask &m : r.masks)
        if (m.id == id && m.enabled)
            return m.points;
    for (const ExposureGradient &g : r.exposureGradients) {
        if (g.id != id || !g.enabled)
            continue;
        const bool oval = g.shape.value_or(0) == 1;
        if (oval && g.pointCount >= 3)
            return {g.points[0], g.points[1], g.points[2]};
        // The third handle is the midpoint, worked out here and not stored; moveHandle counts on
        // it being index 2.
        if (!oval && g.pointCount >= 2)
            return {g.points[0], g.points[1],
                    PointD{(g.points[0].x + g.points[1].x) / 2, (g.points[0].y + g.points[1].y) / 2}};
        return {};
    }
    return {};
}

void Canvas::spotPress(QMouseEvent *event)
{
    const QPointF point = event->position();
    std::vector<SpotShape> shapes;
    // With outlines off the list stays empty, so a press can't grab a spot the user doesn't see
    // and starts a new one instead.
    if (doc.spotOutlinesNow() != "never")
        shapes = spotShapes();
    const auto &spots = doc.currentLook().recipe.spots;
    // Runs backwards so that where spots overlap, the later one in the list wins.
    for (int i = int(shapes.size()) - 1; i >= 0; --i) {
        const SpotShape &s = shapes[std::size_t(i)];
        // Small spots still get a reach of 6 pixels. The spot itself is tested before its source.
        const double reach = std::max(6.0, s.radius);
        if (s.distance(point, false) <= reach) {
            if (event->modifiers().testFlag(Qt::AltModifier)) {
                doc.removeSpot(i);
            } else {
                doc.selectSpot(i);
                spotDrag = i;
                spotDragSource = false;
                // mouseMoveEvent takes this offset off again, so the spot doesn't jump to centre
                // on the pointer.
                spotGrab = point - s.centre;
            }
            return;
        }
        const bool hasSource = std::size_t(i) < spots.size() && spots[std::size_t(i)].mode != "remove";
        if (hasSource && s.distance(point, true) <= reach) {
            doc.selectSpot(i);
            spotDrag = i;
            spotDragSource = true;
            spotGrab = point - s.source;
            return;
        }
    }
    if (insidePicture(point)) {
        // Click or stroke isn't settled yet; finishSpotStroke decides on release.
        spotStroke = true;
        strokePoints = {toPicture(point)};
        lastStrokeSample = point;
    }
}

void Canvas::finishSpotStroke()
{
    spotStroke = false;
    std::vector<PointD> points;
    // Takes the points and leaves the member empty for the next stroke.
    points.swap(strokePoints);
    if (points.empty()) {
        update();
        return;
    }
    const PointD first = points.front();
    bool click = points.size() < 2;
    if (!click) {
        const QPointF f = toWidget(first);
        double farthest = 0;
        for (const PointD &p : points)
            farthest = std::max(farthest, length(toWidget(p) - f));
        // A shaky click still counts as one: at a radius of 30 pixels, points that stay under 10
        // from the first add a single spot. Using the farthest point and not the last keeps a loop
        // that ends where it began a stroke.
        click = farthest < std::max(spotRadiusPixels(f) / 3, 3.0);
    }
    if (click)
        doc.addSpot(first);
    else
        doc.addSpotStroke(points);
    update();
}

void Canvas::dustPress(QPointF point)
{
    const std::vector<DustRing> rings = dustRings();
    int hit = -1;
    double best = 0;
    for (std::size_t i = 0; i < rings.size(); ++i) {
        const double d = length(point - rings[i].centre);
        // Among rings within reach the nearest centre wins. The test for no hit yet is needed
        // because best starts at 0.
        if (d <= rings[i].radius + 5 && (hit < 0 || d < best)) {
            hit = int(i);
            best = d;
        }
    }
    if (hit >= 0)
        doc.dropDustCandidate(hit);
}

// A handle comes first, then a point for the selected object mask, then a pan if zoomed in.
void Canvas::handlePressAt(QMouseEvent *event)
{
    const QPointF point = event->position();
    const std::vector<PointD> handles = selectedHandles();
    int hit = -1;
    // Starting at the reach rules out farther handles: with handles 9 and 4 pixels away the second
    // is taken, with one at 15 none.
    double best = handleReach;
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const double d = length(toWidget(handles[i]) - point);
        if (d < best) {
            hit = int(i);
            best = d;
        }
    }
    if (hit >= 0) {
        handleDrag = hit;
        handlePress = point;
        // moveHandle works from this copy, not from the points it has already moved.
        handleCopy = handles;
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    if (doc.selectedObjectMask()) {
        doc.addObjectPoint(toPicture(point), !event->modifiers().testFlag(Qt::AltModifier));
        return;
    }
    if (zoom > 1)
        startPan(point);
}

// Each move applies the whole shift since the press to the handles as they were then, so rounding
// doesn't add up over a drag. The changes go into a copy of the recipe, handed over once at the
// end.
void Canvas::moveHandle(QPointF point)
{
    const QPointF delta = point - handlePress;
    auto moved = [&](PointD h) { return toPicture(toWidget(h) + delta); };
    const std::string &id = doc.selectedMaskId();
    Recipe r = doc.currentLook().recipe;
    const std::size_t count = handleCopy.size();
    const std::size_t dragged = std::size_t(handleDrag);
    for (LocalMask &m : r.masks) {
        // Skips a mask whose number of points no longer matches the copy, which keeps the indices
        // below in range.
        if (m.id != id || m.points.size() != count || dragged >= count)
            continue;
        // The first handle of an oval is its centre: all points shift by the same fraction, so
        // size and angle stay. The other handles move alone.
        if (m.shape == LocalMask::Oval && dragged == 0) {
            const PointD c = moved(handleCopy[0]);
            const double dx = c.x - handleCopy[0].x, dy = c.y - handleCopy[0].y;
            for (std::size_t i = 0; i < count; ++i)
                m.points[i] = PointD{handleCopy[i].x + dx, handleCopy[i].y + dy};
        } else {
            m.points[dragged] = moved(handleCopy[dragged]);
        }
    }
    for (ExposureGradient &g : r.exposureGradients) {
        // Both kinds of gradient give three handles, the straight one through its midpoint.
        if (g.id != id || count != 3)
            continue;
        const bool oval = g.shape.value_or(0) == 1;
        if (oval) {
            if (dragged == 0) {
                const PointD c = moved(handleCopy[0]);
                const double dx = c.x - handleCopy[0].x, dy = c.y - handleCopy[0].y;
                for (std::size_t i = 0; i < 3; ++i)
                    g.points[i] = PointD{handleCopy[i].x + dx, handleCopy[i].y + dy};
            } else {
                g.points[dragged] = moved(handleCopy[dragged]);
            }
        } else if (dragged == 0) {
            g.points[0] = moved(handleCopy[0]);
            // The end that isn't dragged is put back from the copy, so both ends come from the
            // same moment.
            g.points[1] = handleCopy[1];
        } else if (dragged == 1) {
            g.points[0] = handleCopy[0];
            g.points[1] = moved(handleCopy[1]);
        } else {
            // The midpoint moves both ends by the same shift, keeping length and direction; it has
            // no stored point of its own to write.
            g.points[0] = moved(handleCopy[0]);
            g.points[1] = moved(handleCopy[1]);
        }
    }
    doc.setRecipe(r);
}

void Canvas::hoverHandles(QPointF point)
{
    for (const PointD &h : selectedHandles()) {
        if (length(toWidget(h) - point) < handleReach) {
            setCursor(Qt::OpenHandCursor);
            return;
        }
    }
    // Away from the handles the open hand means that a press can pan, so it needs zoom.
    if (zoom > 1 && insidePicture(point))
        setCursor(Qt::OpenHandCursor);
    else
        unsetCursor();
}
