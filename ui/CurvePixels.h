#pragma once
// The curves graph's moving parts written straight into a premultiplied
// image's pixels: the shown curve as a stroked polyline and its points as
// outlined discs, all in device pixels. The raster engine's antialiased
// stroke of a 160-segment curve costs a few hundred microseconds at device
// pixel ratio 2 and hands its spans to other threads; here each pixel near
// the curve takes its coverage from its distance to the polyline (round
// joins and ends), composed with SourceOver.

#include <QColor>
#include <QPointF>
#include <vector>

class QImage;

// Strokes the polyline through points with a pen of the given width in
// colour. Images in any format but premultiplied ARGB32 are left alone.
void strokePolylinePixels(QImage &image, const std::vector<QPointF> &points, double width,
                          const QColor &colour);

// A disc of the radius filled with fill, then a ring of the pen width centred
// on its edge in outline.
void drawDotPixels(QImage &image, QPointF centre, double radius, double penWidth, const QColor &fill,
                   const QColor &outline);
