#pragma once
// The histogram's area written straight into a layer's pixels: the region
// under one channel's polyline (the shape histogramPath outlines), each pixel
// given the exact share of it that the shape covers. Painting that shape with
// an antialiased QPainter costs milliseconds at device pixel ratio 2; this
// walks each device column once.

#include <QList>
#include <QRectF>

class QColor;
class QImage;

// Adds the area under channel's bins (drawn to the peak inside area, in the
// image's logical coordinates) to a premultiplied ARGB32 image in colour, as
// the Plus composition adds an antialiased fill: each pixel gains the colour
// times its covered share, saturating at full.
void addHistogramArea(QImage &image, const QList<quint32> &counts, int channel, unsigned peak,
                      const QRectF &area, const QColor &colour);
