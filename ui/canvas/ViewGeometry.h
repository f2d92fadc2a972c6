#pragma once
// Where the canvas lays the display image: fitted with its print border into
// the widget, then zoomed and panned. Widget-free; all sizes in widget
// (logical) pixels except the image and its insets, in display pixels.

#include "film/frames/PrintFrame.h"

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace canvasview {

inline constexpr double fitMargin = 28;
inline constexpr double maxDevicePixelsPerDisplayPixel = 8;

// The picture's part of the picture-and-border block fitted into the widget
// less its margins; empty for an empty image.
QRectF fittedRect(QSizeF widget, QSize image, const Insets &insets);
// A picture rectangle grown by the insets, scaled like it.
QRectF framedRect(const QRectF &picture, QSize image, const Insets &insets);
// The fitted rectangle's centre less the widget's centre; zero when empty.
QPointF fitOffset(const QRectF &fitted, QSizeF widget);
// Where the image is drawn at this zoom and pan.
QRect viewRect(const QRectF &fitted, QSizeF widget, double zoom, QPointF pan);
// Widget pixels per display pixel at fit (1 for an empty image).
double fitScale(const QRectF &fitted, QSize image);
// The highest zoom: at most 8 device pixels per display pixel, never below fit.
double maxZoom(double dpr, double fitScale);
// The pan kept within half the overhang of the framed picture on each axis.
QPointF clampPan(QPointF pan, double zoom, const QRectF &framedAtFit, QSizeF widget);

// The display image at the exact device size of the view at fit: halved
// while it stays at least twice that size, then one smooth scaling.
QImage fitImage(const QImage &image, QSize device);

struct ZoomPan {
    double zoom = 1;
    QPointF pan;
};
// The zoom and pan that keep the point under the anchor in place; zoom is
// clamped to 1..maxZoom first. The pan is not clamped here.
ZoomPan zoomAbout(double z, QPointF anchor, const QRectF &fitted, QSizeF widget, double zoom, QPointF pan,
                  double maxZoom);

} // namespace canvasview
