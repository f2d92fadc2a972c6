// The brush mask's red overlay while a stroke is painted, and the ring that
// shows the brush's size and feather.

#include "document/Document.h"
#include "ui/canvas/BrushOverlay.h"
#include "ui/canvas/Canvas.h"

#include <QLocale>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

namespace {

// The fewest digits that read back as the same number, so equal values give equal key text and
// different values differ.
QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QPen ringPen(const QColor &colour, double width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

// Draws the overlay only during a stroke, but the ring also under a hovering pointer, for a second
// after a size or feather change, or when the test switch asks for it.
void Canvas::paintBrushOverlay(QPainter &p)
{
    const LocalMask *m = doc.selectedBrushMask();
    if (!m)
        return;
    const QRect v = viewRect();
    const QImage &image = doc.image();

    if (brushing) {
        const auto &map = doc.geometry();
        const double sw = map ? map->sourceWidth : image.width();
        const double sh = map ? map->sourceHeight : image.height();
        const QString key = brushoverlay::key(*m, image.cacheKey(), v.width(), v.height());
        // Key and image are replaced together. With an empty source size, which build() would
        // divide by, the earlier overlay stays.
        if (key != overlayKey && sw > 0 && sh > 0) {
            overlayKey = key;
            overlayImage = brushoverlay::build(*m, image.width(), image.height(), sw, sh, map);
        }
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(v), overlayImage);
        p.restore();
    }

    const QString id = QString::fromStdString(m->id);
    const QString ring =
        QStringLiteral("%1|%2|%3").arg(id, shortest(doc.brushSizeNow()), shortest(m->feather));
    if (ring != ringKey) {
        // Only a change within one mask starts the timer; selecting another mask just stores its
        // key. The bar after the id keeps "m1" from matching "m10|...".
        const bool sameMask = ringKey.startsWith(id + QLatin1Char('|'));
        ringKey = ring;
        if (sameMask) {
            ringShown.start();
            // This repaint falls 50 ms after the 1000 ms limit tested below, so the ring
            // disappears even if nothing else repaints the canvas.
            QTimer::singleShot(1050, this, qOverload<>(&QWidget::update));
        }
    }
    const bool inside = hoverValid && v.contains(hoverPoint.toPoint());
    const bool afterChange = ringShown.isValid() && ringShown.elapsed() < 1000;
    if (!afterChange && !inside && !switches.brushRing)
        return;
    // Without a pointer over the picture the ring is shown at the middle of the view, and more
    // strongly tinted.
    const QPointF c = inside ? hoverPoint : QPointF(v.center());
    const double t = brushRadiusPixels(toPicture(c));
    // With size 0.1, feather 0.05 and a radius t of 40 pixels, f is 40 and the outer ring o lies
    // at 80.
    const double f = doc.brushSizeNow() > 0 ? 2 * t * m->feather / doc.brushSizeNow() : 0;
    const double o = t + f;
    // At least 1, because the gradient stops are divided by it.
    const double A = std::max(1.0, o);
    const bool alt = platform.keyboardModifiers && platform.keyboardModifiers().testFlag(Qt::AltModifier);
    const bool erase = doc.brushEraseOn() || alt;

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    const int alpha = inside ? 55 : 95;
    QRadialGradient soft(c, A);
    soft.setColorAt(0, QColor(255, 70, 70, alpha));
    // Full tint reaches to t - f, half tint lies at t and none at the rim: t = 40 and f = 10 give
    // stops at 0.6, 0.8 and 1. The caps just below 1 keep the stops in order and apart from the
    // last one when f is 0.
    soft.setColorAt(std::min(0.999, std::max(0.0, std::max(0.0, t - f) / A)), QColor(255, 70, 70, alpha));
    soft.setColorAt(std::min(0.9995, std::max(0.0, t / A)), QColor(255, 70, 70, alpha / 2));
    soft.setColorAt(1, QColor(255, 70, 70, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(soft);
    p.drawEllipse(c, A, A);
    p.setBrush(Qt::NoBrush);
    // With a narrower feather the dashed ring would all but coincide with the solid one.
    if (f > 1.5) {
        p.setPen(ringPen(QColor(0, 0, 0, 110), 2.4));
        p.drawEllipse(c, o, o);
        QPen dashed = ringPen(QColor(255, 255, 255, 200), 1);
        dashed.setDashPattern({4, 4});
        p.setPen(dashed);
        p.drawEllipse(c, o, o);
    }
    p.setPen(ringPen(QColor(0, 0, 0, 140), 3));
    p.drawEllipse(c, t, t);
    p.setPen(ringPen(erase ? QColor(255, 120, 120) : QColor(255, 255, 255, 230), 1.2));
    p.drawEllipse(c, t, t);
    // A minus sign 0.8 of the radius long marks erasing.
    if (erase)
        p.drawLine(c - QPointF(0.4 * t, 0), c + QPointF(0.4 * t, 0));
    p.restore();
}
