#pragma once
// Where Picture on White draws the picture: inside a white margin of 0.08 of
// the shorter side, fitted (enlarged too) and centred.

#include <QRectF>
#include <QSizeF>

namespace onwhite {

QRectF pictureRect(const QSizeF &view, const QSizeF &picture);

} // namespace onwhite
