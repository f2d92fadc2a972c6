#pragma once
// The histogram's area written straight into a layer's pixels: the region
// under one channel's polyline (the shape histogramPath outlines), each pixel
// given the exact share of it that the shape covers. Painting that shape with
// an antialiased QPainter costs milliseconds at device pixel ratio 2; this
// walks each device column once.

#include <QColor>
#include <QList>
#include <QRectF>

#include <array>

class QImage;

// Bins of each channel of the histogram.
constexpr int kHistogramBins = 256;

// Clears a premultiplied ARGB32 image and draws the areas under the bins of
// channels first to last (each drawn to the peak inside area, in the image's
// logical coordinates), each in its colour, as antialiased fills composed
// with Plus draw them: each pixel gains the colour times its covered share,
// saturating at full.
void drawHistogramAreas(QImage &image, const QList<quint32> &counts, int first, int last, unsigned peak,
                        const QRectF &area, const std::array<QColor, 3> &colours);
