#pragma once
// The crop frame's hit test and drags, in pixels of the oriented picture.
// Widget-free: the test of whether a rectangle lies inside the straightened
// picture is handed in.

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

namespace cropdrag {

enum class Kind { None, Corner, Edge, Inside, Line, Outside };

struct Hit {
    Kind kind = Kind::None;
    int sx = 0; // -1 left, +1 right
    int sy = 0; // -1 top, +1 bottom
};

inline constexpr double tolerance = 10;

// The part of the frame (in widget pixels) under the point; Line everywhere
// while the level tool is on.
Hit hitTest(const QRectF &frame, QPointF point, bool levelTool);

using InsideTest = std::function<bool(const QRectF &)>;

struct Limits {
    QPointF imageSize;            // oriented picture, crop pixels
    double minSide = 8;           // crop pixels
    std::optional<double> aspect; // width / height; none for Free
    InsideTest inside;
};

// S moved towards P as far as it stays inside (24 halvings); P when inside.
QRectF fitCropRect(const QRectF &from, const QRectF &to, const InsideTest &inside);
// A rectangle of the size with its coordinate on the dragged axis fixed,
// placed along the free axis as near the preferred position as fits.
std::optional<QRectF> placeCropRect(QSizeF size, double fixed, bool freeAxisIsY, double preferred,
                                    const Limits &limits);
// The frame proposed by a drag of d crop pixels from the start rectangle.
QRectF dragCropRect(const Hit &hit, const QRectF &start, QPointF d, const Limits &limits);
// The straighten angle of a rotate drag about the pivot, wrapped into
// -180..180 per drag, whole degrees with Shift, clamped to -45..45.
double rotateAngle(double atPress, QPointF pivot, QPointF press, QPointF now, bool wholeDegrees);

} // namespace cropdrag
