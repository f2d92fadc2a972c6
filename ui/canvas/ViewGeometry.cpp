/*
 * Works out where the picture sits in the widget, in functions without state. The fitted rectangle
 * is the picture at zoom 1; viewRect scales it and shifts it by the pan, and zoomAbout solves that
 * same placement backwards for the pan that holds a point still. The two formulas therefore have
 * to change together.
 */
#include "ui/canvas/ViewGeometry.h"

#include <algorithm>

namespace canvasview {

QRectF fittedRect(QSizeF widget, QSize image, const Insets &insets)
{
    if (image.isEmpty())
        return {};
    const QRectF area(fitMargin, fitMargin, widget.width() - 2 * fitMargin, widget.height() - 2 * fitMargin);
    const double blockW = image.width() + insets.left + insets.right;
    const double blockH = image.height() + insets.top + insets.bottom;
    // The tighter axis decides. A 1056 x 856 widget leaves 1000 x 800; an image of 1900 x 1500
    // with insets of 50 makes a 2000 x 1600 block, so s = 0.5 and the picture starts at (53, 53).
    const double s = std::min(area.width() / blockW, area.height() / blockH);
    const QPointF topLeft =
        area.center() - QPointF(s * blockW, s * blockH) / 2 + QPointF(s * insets.left, s * insets.top);
    return QRectF(topLeft, QSizeF(s * image.width(), s * image.height()));
}

QRectF framedRect(const QRectF &picture, QSize image, const Insets &insets)
{
    const double k = picture.width() / std::max(1, image.width());
    return QRectF(picture.x() - insets.left * k, picture.y() - insets.top * k,
                  picture.width() + (insets.left + insets.right) * k,
                  picture.height() + (insets.top + insets.bottom) * k);
}

QPointF fitOffset(const QRectF &fitted, QSizeF widget)
{
    if (fitted.width() <= 0 || fitted.height() <= 0)
        return {};
    return fitted.center() - QPointF(widget.width() / 2, widget.height() / 2);
}

QRect viewRect(const QRectF &fitted, QSizeF widget, double zoom, QPointF pan)
{
    // At fit or below, the pan is ignored.
    if (fitted.width() <= 0 || fitted.height() <= 0 || zoom <= 1)
        return fitted.toRect();
    const QSizeF size = fitted.size() * zoom;
    // Unequal insets put the picture off the widget's centre. Scaling that offset with the zoom
    // keeps the whole framed block centred at zero pan.
    const QPointF centre =
        QPointF(widget.width() / 2, widget.height() / 2) + pan + zoom * fitOffset(fitted, widget);
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size).toRect();
}

double fitScale(const QRectF &fitted, QSize image)
{
    if (image.isEmpty())
        return 1;
    return fitted.width() / std::max(1, image.width());
}

double maxZoom(double dpr, double fitScale)
{
    // Ratio 2 and fit scale 0.5 allow 8 / 1 = 8. The small floor prevents a division by zero.
    return std::max(1.0, maxDevicePixelsPerDisplayPixel / std::max(1e-6, dpr * fitScale));
}

QPointF clampPan(QPointF pan, double zoom, const QRectF &framedAtFit, QSizeF widget)
{
    if (zoom <= 1)
        return {};
    // Half the overhang: 1000 wide at zoom 2 in a 1056 widget allows a pan of ±472. Without
    // overhang the axis is centred, which also keeps the bounds of std::clamp in order.
    const double hx = (zoom * framedAtFit.width() - widget.width()) / 2;
    const double hy = (zoom * framedAtFit.height() - widget.height()) / 2;
    return QPointF(hx > 0 ? std::clamp(pan.x(), -hx, hx) : 0.0, hy > 0 ? std::clamp(pan.y(), -hy, hy) : 0.0);
}

QImage fitImage(const QImage &image, QSize device)
{
    QImage work = image;
    // For a device width of 900, 4000 goes to 2000, then 1000, and stops, provided the height
    // allows it too.
    while (work.width() >= 2 * device.width() && work.height() >= 2 * device.height())
        work =
            work.scaled(work.width() / 2, work.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return work.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

ZoomPan zoomAbout(double z, QPointF anchor, const QRectF &fitted, QSizeF widget, double zoom, QPointF pan,
                  double maxZoomValue)
{
    const double target = z > maxZoomValue ? maxZoomValue : std::max(1.0, z);
    const QRect v = viewRect(fitted, widget, zoom, pan);
    const double vw = std::max(1, v.right() - v.left() + 1);
    const double vh = std::max(1, v.bottom() - v.top() + 1);
    // The anchor's place as a fraction of the current view; outside the picture it falls below 0
    // or above 1, and the formula still holds.
    const QPointF rel((anchor.x() - v.left()) / vw, (anchor.y() - v.top()) / vh);
    const QSizeF s = fitted.size() * target;
    const QPointF topLeft(anchor.x() - rel.x() * s.width(), anchor.y() - rel.y() * s.height());
    ZoomPan out;
    out.zoom = target;
    out.pan = topLeft + QPointF(s.width() / 2, s.height() / 2) -
              QPointF(widget.width() / 2, widget.height() / 2) - target * fitOffset(fitted, widget);
    return out;
}

} // namespace canvasview
