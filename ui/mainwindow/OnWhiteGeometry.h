#pragma once
// Where Picture on White draws the picture: inside a white margin of 0.08 of
// the shorter side, fitted (enlarged too) and centred.

#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace onwhite {

QRectF pictureRect(const QSizeF &view, const QSizeF &picture);

// Paints the view: white, and the picture (when there is one) in its place.
void paint(QPainter &p, const QSize &view, const QImage &picture);

} // namespace onwhite
