#pragma once
// The picture treatments and drawing helpers of the slide art, free of
// widgets so tests and benchmarks reach them directly.

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace features::art {

// x clamped to 0..1, then smoothstep: every time ratio that drives a fade,
// a move or a wipe goes through it.
double ease(double x);

// ":/overview/<name>", null when it cannot be read.
QImage overviewImage(const char *name);

// The orange-masked colour negative of a picture (null stays null).
QImage negativeOf(const QImage &raw);

// The sky mask as a red overlay of up to 150/255 opacity, premultiplied.
QImage skyOverlayOf(const QImage &mask);

// A copy with fixed grey noise and a slight red-blue tint per pixel; the
// same at every call.
QImage withNoise(const QImage &source);

// Draws the picture so that it covers the box, centred, cut to the box, at
// the painter's opacity times `opacity`. Nothing for a null picture.
void drawCover(QPainter &painter, const QRectF &box, const QImage &picture, double opacity);

// drawCover held high (12 % of the overflow cut above); returns where the
// whole picture went, or the box for a null picture.
QRectF drawCoverTop(QPainter &painter, const QRectF &box, const QImage &picture);

// A pill-shaped label; with alignRight the anchor is its top-right corner.
// Returns the pill's rectangle.
QRectF drawTag(QPainter &painter, QPointF anchor, const QString &text, QColor fill, QColor ink,
               bool alignRight, int pixelSize);

// The two tag styles of the painters, 16 pixels in from a top corner of box.
void captionTag(QPainter &painter, const QRectF &box, const QString &text, bool alignRight);
void accentTag(QPainter &painter, const QRectF &box, const QString &text, bool alignRight);

} // namespace features::art
