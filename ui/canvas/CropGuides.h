#pragma once
// The composition guides of the crop view and of the picture outside it.
// Widget-free: the figure is worked out from the guide's name and the
// rectangle, then drawn with a white pen of the caller's alpha.

#include <QLineF>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <vector>

class QPainter;

struct GuideFigure {
    std::vector<QLineF> lines;
    QPainterPath curve;       // the golden spiral's arcs, stroked
    bool antialiased = false; // slanted and curved guides
};

// "thirds", "grid", "golden", "spiral" and "spiral1".."spiral3", "diagonals",
// "triangles", "triangles1", "dynamic", "quarters", "centre"; anything else
// (and "none") is empty.
GuideFigure guideFigure(const QString &guide, const QRectF &r);

// The crop frame's handles as one path of rectangles: an L of two 3 px bars
// at each corner, min(18, side / 3) long, and a bar on each edge's middle,
// min(16, side / 4) long.
QPainterPath cropHandles(const QRectF &k);

// Draws the guide into the rectangle; saves and restores the painter.
void drawCropGuides(QPainter &p, const QRectF &r, int alpha, const QString &guide);
