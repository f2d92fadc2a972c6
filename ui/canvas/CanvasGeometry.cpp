// Where the picture lies at fit and zoomed, the mapping between widget and
// picture points, and the zoom and pan operations.

#include "document/Document.h"
#include "film/frames/FrameFit.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/ViewGeometry.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>

#include <cmath>

namespace {

// No border is counted while cropping, so the picture then fits the view without it.
Insets insetsFor(const Document &doc)
{
    const QImage &image = doc.image();
    if (image.isNull() || doc.croppingNow())
        return {};
    return borderInsets(doc.currentLook().recipe.border, image.width(), image.height());
}

} // namespace

QRectF Canvas::fittedRect() const
{
    const QImage &image = doc.image();
    if (image.isNull())
        return {};
    return canvasview::fittedRect(QSizeF(size()), image.size(), insetsFor(doc));
}

// Widens r by the print border and frame. With neither of them, without a picture or while
// cropping, r comes back unchanged.
QRectF Canvas::framedRect(const QRectF &r) const
{
    const QImage &image = doc.image();
    const Recipe::Border &border = doc.currentLook().recipe.border;
    if (image.isNull() || doc.croppingNow() || (border.style == Recipe::Border::None && border.frame.empty()))
        return r;
    return canvasview::framedRect(r, image.size(), insetsFor(doc));
}

QPointF Canvas::fitOffset() const
{
    return canvasview::fitOffset(fittedRect(), QSizeF(size()));
}

// The picture's place in the widget after zoom and pan. The point mappings and the overlays all
// start from it, which keeps them aligned.
QRect Canvas::viewRect() const
{
    return canvasview::viewRect(fittedRect(), QSizeF(size()), zoom, pan);
}

double Canvas::fitScale() const
{
    return canvasview::fitScale(fittedRect(), doc.image().size());
}

// Zooms about anchor, a widget point, up to the limit for this screen and fit. Does nothing
// without a picture.
void Canvas::setZoom(double z, QPointF anchor)
{
    if (doc.image().isNull())
        return;
    const QRectF fitted = fittedRect();
    const double limit = canvasview::maxZoom(devicePixelRatioF(), fitScale());
    const auto next = canvasview::zoomAbout(z, anchor, fitted, QSizeF(size()), zoom, pan, limit);
    zoom = next.zoom;
    pan = next.pan;
    // Must come after both assignments, because clampPan reads the new zoom.
    clampPan();
    update();
}

void Canvas::zoomIn()
{
    setZoom(zoom * 1.5, QPointF(width() / 2, height() / 2));
}

void Canvas::zoomOut()
{
    setZoom(zoom / 1.5, QPointF(width() / 2, height() / 2));
}

void Canvas::fitToWindow()
{
    zoom = 1;
    pan = {};
    update();
}

void Canvas::zoomTo100()
{
    // Zoom is relative to fit, so 100% means one image pixel per device pixel: ratio 2 and a fit
    // scale of 0.25 give zoom 2. The lower bound avoids a division by zero.
    setZoom(1 / std::max(1e-6, devicePixelRatioF() * fitScale()), QPointF(width() / 2, height() / 2));
}

void Canvas::setSurround(int s)
{
    surround = s;
    update();
}

// Limits the pan by the framed rectangle, so the border can be brought into view too. Call it
// after any change of zoom, widget size or picture.
void Canvas::clampPan()
{
    pan = canvasview::clampPan(pan, zoom, framedRect(fittedRect()), QSizeF(size()));
}

// Takes fractions of the source picture. Without a map, p.x = 0.25 in a view 800 wide starting at
// 100 gives 300; otherwise the map first turns p into output pixels.
QPointF Canvas::toWidget(PointD p) const
{
    const QRect v = viewRect();
    const auto &map = doc.geometry();
    if (!map || map->identity)
        return QPointF(v.left() + p.x * v.width(), v.top() + p.y * v.height());
    const PointD q = map->toOutput(p);
    const double ow = std::max(1, int(map->outputWidth));
    const double oh = std::max(1, int(map->outputHeight));
    return QPointF(v.left() + q.x / ow * v.width(), v.top() + q.y / oh * v.height());
}

// The reverse of toWidget, with the same rounding of the output size so that the two agree.
PointD Canvas::toPicture(QPointF point) const
{
    const QRect v = viewRect();
    PointD f{(point.x() - v.left()) / std::max(1, v.width()),
             (point.y() - v.top()) / std::max(1, v.height())};
    const auto &map = doc.geometry();
    if (map && !map->identity) {
        const double ow = std::max(1, int(map->outputWidth));
        const double oh = std::max(1, int(map->outputHeight));
        f = map->toSource(PointD{f.x * ow, f.y * oh});
    }
    // Points may lie up to half a picture outside, so strokes can run past the edge; farther ones
    // are pulled in and no longer map back to where they came from.
    return PointD{std::clamp(f.x, -0.5, 1.5), std::clamp(f.y, -0.5, 1.5)};
}

double Canvas::brushRadiusPixels(PointD p) const
{
    const auto &map = doc.geometry();
    const double sw = map ? map->sourceWidth : doc.image().width();
    const double sh = map ? map->sourceHeight : doc.image().height();
    if (sw <= 0 || sh <= 0)
        return 0;
    // The size is a share of the shorter side, turned into a fraction of the width: 0.1 of 6000 x
    // 4000 is 400 pixels, or 0.067.
    const double r = std::min(sw, sh) * doc.brushSizeNow() / sw;
    const QPointF a = toWidget(p);
    const QPointF b = toWidget(PointD{p.x + r, p.y});
    // Measuring the mapped step takes in zoom and geometry; both differences count because the map
    // may turn the step.
    return std::hypot(b.x() - a.x(), b.y() - a.y());
}

void Canvas::wheelEvent(QWheelEvent *event)
{
    if (doc.image().isNull()) {
        event->ignore();
        return;
    }
    const QPoint delta = event->angleDelta();
    const int d = delta.y() != 0 ? delta.y() : delta.x();
    if (d == 0)
        return;
    // One wheel notch is 120 units and zooms by 1.2; half a notch gives about 1.095, so two halves
    // equal one notch.
    setZoom(zoom * std::pow(1.2, d / 120.0), event->position());
    event->accept();
}

void Canvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || doc.image().isNull() || doc.croppingNow()) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt's default handler passes a double click on as a press, so the second click on the loupe
    // still counts as one.
    if (doc.loupeIsOn() && loupeBox().contains(event->position())) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The small margin lets a zoom that is 1 except for rounding count as fit.
    if (zoom > 1.001) {
        zoom = 1;
        pan = {};
        update();
        return;
    }
    // Goes to 100% but at least to 2, so the click has a visible effect even where the fit is
    // already near full size.
    setZoom(std::max(2.0, 1 / std::max(1e-6, devicePixelRatioF() * fitScale())), event->position());
}

void Canvas::resizeEvent(QResizeEvent *)
{
    clampPan();
    openButton->adjustSize();
    openButton->move(width() / 2 - openButton->width() / 2, height() / 2 + 40);
    cropBar->adjustSize();
    cropBar->move(width() / 2 - cropBar->width() / 2, 8);
}

void Canvas::leaveEvent(QEvent *)
{
    hoverValid = false;
    update();
}

void Canvas::resetOnNewPicture()
{
    // A new rendering of the same file keeps the zoom and pan; only another file returns to fit.
    // The pan is clamped either way, as the image may have changed shape.
    if (doc.currentFile() != rememberedPath) {
        rememberedPath = doc.currentFile();
        zoom = 1;
        pan = {};
    }
    clampPan();
    update();
}

// A square of 300 widget pixels around the loupe centre, which is kept as a fraction of the view
// and so moves with zoom and pan. The square may reach past the picture.
QRectF Canvas::loupeBox() const
{
    const QRect v = viewRect();
    const PointD c = doc.loupeCentreNow();
    const QPointF centre(v.left() + v.width() * c.x, v.top() + v.height() * c.y);
    return QRectF(centre.x() - 150, centre.y() - 150, 300, 300);
}

bool Canvas::insidePicture(QPointF point) const
{
    return viewRect().contains(point.toPoint());
}

// Only the place within the view, with neither the geometry map nor the clamping of toPicture;
// values outside 0 to 1 are possible.
QPointF Canvas::viewFraction(QPointF point) const
{
    const QRect v = viewRect();
    return QPointF((point.x() - v.left()) / std::max(1, v.width()),
                   (point.y() - v.top()) / std::max(1, v.height()));
}
