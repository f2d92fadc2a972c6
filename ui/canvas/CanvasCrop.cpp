// The crop view and the crop tool's pointer: frame, handles and guides,
// hover cursors, corner, edge and move drags, rotation and the level line.

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "recipe/FrameGeometryMath.h"
#include "ui/Theme.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CropGuides.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

// In pixels of the oriented picture, the unit of the crop rectangles here. When that size is
// unknown the view's own size stands in, which makes cropScale 1 for a view that is not empty.
QSizeF Canvas::cropImageSize() const
{
    if (const auto size = doc.orientedPictureSize())
        return QSizeF(size->x, size->y);
    return QSizeF(viewRect().size());
}

// Widget pixels per picture pixel, zoom included: a view 900 wide of a picture 6000 wide gives
// 0.15. The same factor serves both axes.
double Canvas::cropScale() const
{
    return viewRect().width() / std::max(1.0, cropImageSize().width());
}

QRectF Canvas::cropRectToWidget(const QRectF &r) const
{
    const double s = cropScale();
    const QRect v = viewRect();
    return QRectF(r.x() * s + v.left(), r.y() * s + v.top(), r.width() * s, r.height() * s);
}

// True when the geometry map and the oriented size agree within a pixel. A map of 6000 x 4000
// against a size of 4000 x 6000 fails; paintCropView then draws nothing and cropMove ignores the
// pointer.
bool Canvas::cropGeometryReady() const
{
    const auto &map = doc.geometry();
    const auto oriented = doc.orientedPictureSize();
    if (!map || !oriented)
        return false;
    return std::abs(map->turnedWidth - oriented->x) <= 1 && std::abs(map->turnedHeight - oriented->y) <= 1;
}

// Tests against the recipe's crop, not the pending one, so it describes where a drag would start.
cropdrag::Hit Canvas::hitCrop(QPointF point) const
{
    const QSizeF size = cropImageSize();
    const QRectF frame =
        geometry::cropRect(doc.currentLook().recipe.frameGeometry, PointD{size.width(), size.height()});
    return cropdrag::hitTest(cropRectToWidget(frame), point, doc.levelToolNow());
}

// Takes delta in picture pixels and leaves the drag rules to cropdrag, which gets the size, aspect
// and inside test from here. Nothing is stored; cropMove keeps the result.
QRectF Canvas::dragCropRect(const cropdrag::Hit &hit, const QRectF &start, QPointF delta) const
{
    const QSizeF size = cropImageSize();
    const PointD picture{size.width(), size.height()};
    const FrameGeometry g = doc.currentLook().recipe.frameGeometry;
    cropdrag::Limits limits;
    limits.imageSize = QPointF(size.width(), size.height());
    // A side stays at least 24 widget pixels, so that its handles can still be grabbed, and at
    // least 8 picture pixels: 160 at scale 0.15, but 8 at scale 4, where 24 / 4 is only 6.
    limits.minSide = std::max(8.0, 24 / std::max(1e-9, cropScale()));
    limits.aspect = geometry::aspectRatio(g, picture);
    limits.inside = [g, picture](const QRectF &r) { return geometry::cropInside(g, r, picture); };
    return cropdrag::dragCropRect(hit, start, delta, limits);
}

QCursor Canvas::rotateCursor() const
{
    const qreal dpr = devicePixelRatioF();
    // Drawn at device resolution, 56 pixels across for a ratio of 2, while the coordinates below
    // stay in a 28 x 28 square.
    QPixmap pixmap(QSize(qRound(28 * dpr), qRound(28 * dpr)));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double rad = 20 * std::numbers::pi / 180;
    // The ends of an arc of radius 8 about (14, 14), at 20 and 160 degrees. The sine is subtracted
    // because y grows downward. The arrowheads start from these points, so they must change
    // together with the arc.
    const QPointF rightEnd(14 + 8 * std::cos(rad), 14 - 8 * std::sin(rad));
    const QPointF leftEnd(14 - 8 * std::cos(rad), 14 - 8 * std::sin(rad));
    QPainterPath figure;
    figure.arcMoveTo(QRectF(6, 6, 16, 16), 20);
    figure.arcTo(QRectF(6, 6, 16, 16), 20, 140);
    figure.moveTo(rightEnd + QPointF(-1, -4.5));
    figure.lineTo(rightEnd);
    figure.lineTo(rightEnd + QPointF(-4.5, 0.5));
    figure.moveTo(leftEnd + QPointF(1, -4.5));
    figure.lineTo(leftEnd);
    figure.lineTo(leftEnd + QPointF(4.5, 0.5));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 0, 0, 200), 3.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(figure);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(figure);
    // The painter has to let go of the pixmap before the cursor is made from it.
    p.end();
    // The hot spot is the arc's centre.
    return QCursor(pixmap, 14, 14);
}

void Canvas::paintCropView(QPainter &p)
{
    if (!cropGeometryReady())
        return;
    p.save();
    const QSizeF size = cropImageSize();
    // During a drag the pending rectangle is shown, since the recipe still holds the old crop
    // until release.
    const QRectF crop = pendingCrop ? *pendingCrop
                                    : geometry::cropRect(doc.currentLook().recipe.frameGeometry,
                                                         PointD{size.width(), size.height()});
    const QRectF k = cropRectToWidget(crop);
    QPainterPath dim;
    // With the odd-even rule the crop area, covered by both rectangles, stays unfilled and only
    // its surroundings darken.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(QRectF(viewRect()));
    dim.addRect(k);
    p.fillPath(dim, QColor(0, 0, 0, 140));

    // The guides are stronger while a drag is under way. The setting is read at every paint, so a
    // new choice shows at the next repaint.
    drawCropGuides(p, k, cropHit.kind != cropdrag::Kind::None ? 200 : 150,
                   appSettings()->value("crop/guides", "thirds").toString());

    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(255, 255, 255, 230), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRect(k);

    const QPainterPath handles = cropHandles(k);
    p.fillPath(handles.translated(0, 1), QColor(0, 0, 0, 120));
    p.fillPath(handles, Qt::white);

    if (cropHit.kind == cropdrag::Kind::Line) {
        p.setPen(QPen(theme::accentColor(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        p.drawLine(cropPress, cropPoint);
    }
    p.restore();
}

// Fixes what the whole drag works from: the part that was hit, the crop at that moment and the
// press point. cropMove measures from these instead of from the last move, so rounding does not
// add up.
void Canvas::cropPressAt(QPointF point)
{
    cropHit = hitCrop(point);
    const QSizeF size = cropImageSize();
    cropStartRect =
        geometry::cropRect(doc.currentLook().recipe.frameGeometry, PointD{size.width(), size.height()});
    cropDragging = true;
    cropPress = cropPoint = point;
    if (cropHit.kind == cropdrag::Kind::Outside) {
        // Each setStraighten changes the recipe, so the starting angle and the pivot are taken
        // once here and held until the drag ends.
        straightenAtPress = doc.currentLook().recipe.frameGeometry.straighten;
        rotatePivot = cropRectToWidget(cropStartRect).center();
    }
}

void Canvas::cropHover(QPointF point)
{
    using cropdrag::Kind;
    const cropdrag::Hit hit = hitCrop(point);
    switch (hit.kind) {
    case Kind::Corner:
        setCursor(hit.sx == hit.sy ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        break;
    case Kind::Edge:
        setCursor(hit.sx != 0 ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        break;
    case Kind::Inside:
        setCursor(Qt::OpenHandCursor);
        break;
    case Kind::Line:
        setCursor(Qt::CrossCursor);
        break;
    default:
        setCursor(rotateCursor());
        break;
    }
}

void Canvas::cropMove(QMouseEvent *event)
{
    using cropdrag::Kind;
    if (!cropGeometryReady()) {
        unsetCursor();
        return;
    }
    // No press is being followed, so the move only picks a cursor.
    if (cropHit.kind == Kind::None) {
        cropHover(event->position());
        return;
    }
    cropPoint = event->position();
    // The line is only drawn during the drag; cropRelease does the leveling.
    if (cropHit.kind == Kind::Line) {
        update();
        return;
    }
    // Rotation goes to the Document at once, unlike the crop rectangle, which waits in
    // pendingCrop.
    if (cropHit.kind == Kind::Outside) {
        doc.setStraighten(cropdrag::rotateAngle(straightenAtPress, rotatePivot, cropPress, cropPoint,
                                                event->modifiers().testFlag(Qt::ShiftModifier)));
        update();
        return;
    }
    if (cropDragging) {
        // The division turns widget pixels into picture pixels: 30 pixels at scale 0.15 move the
        // crop by 200.
        pendingCrop = dragCropRect(cropHit, cropStartRect, (cropPoint - cropPress) / cropScale());
        update();
    }
}

void Canvas::cropRelease(QPointF point)
{
    // The drag state is copied and cleared before the Document is called, so a repaint or slot
    // that follows from the edit finds no drag under way.
    const std::optional<QRectF> pending = pendingCrop;
    const cropdrag::Hit hit = cropHit;
    cropHit = {};
    cropDragging = false;
    pendingCrop.reset();
    using cropdrag::Kind;
    if (hit.kind == Kind::Line) {
        // Both ends are passed as fractions of the view, which do not depend on zoom.
        const QPointF a = viewFraction(cropPress), b = viewFraction(point);
        doc.level(PointD{a.x(), a.y()}, PointD{b.x(), b.y()});
        // The level tool serves one line and then switches off.
        doc.setLevelTool(false);
    } else if ((hit.kind == Kind::Corner || hit.kind == Kind::Edge || hit.kind == Kind::Inside) && pending) {
        // Reached only after a move has set a pending crop, so a plain click on a handle makes no
        // edit. The rectangle is captured by value because pendingCrop is already empty.
        const QRectF rect = *pending;
        doc.editGeometry([rect](FrameGeometry &g, PointD size) { geometry::setCropRect(g, rect, size); });
    }
    update();
}
