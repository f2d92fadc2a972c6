#pragma once
// Crop maths shared by the editor and the render engine. Sizes are the turned
// picture's (after mirror and quarter turns) width and height; rectangles are
// in pixels of the turned picture, before straightening.

#include "recipe/FrameGeometry.h"
#include "recipe/PointD.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

// Menu order: Original, 1:1, 3:2, 4:3, 5:4, 65:24, Custom, Free.
std::vector<CropAspect> cropAspectChoices();
QString cropAspectName(CropAspect aspect);          // "Original" for values outside the table
CropAspect cropAspectFromName(const QString &name); // Original when nothing matches

namespace geometry {

// The straighten angle in radians; a non-finite angle counts as 0.
double straightenRadians(double degrees);

// The quarter turns as 0..3, whatever the member holds.
int quarterTurnCount(const FrameGeometry &g);

// (h, w) for an odd number of quarter turns, else (w, h).
PointD turned(const FrameGeometry &g, double w, double h);

// Width over height of the aspect for a picture of this size; none for Free.
std::optional<double> aspectRatio(const FrameGeometry &g, PointD size);

// The largest rectangle of ratio d, centred, inside both the picture and the
// picture turned by the straighten angle.
QRectF largestCentredCrop(double d, PointD size, double straightenDegrees);

QRectF cropRect(const FrameGeometry &g, PointD size);
bool cropInside(const FrameGeometry &g, const QRectF &rect, PointD size);
QRectF fitCrop(const FrameGeometry &g, const QRectF &rect, PointD size);

void setCropRect(FrameGeometry &g, const QRectF &rect, PointD size);
void setAspect(FrameGeometry &g, CropAspect aspect, PointD size);
void swapOrientation(FrameGeometry &g, PointD size);
void refitToAspect(FrameGeometry &g, PointD size);
void setStraighten(FrameGeometry &g, double degrees);

// The same framing expressed on the unturned, unmirrored picture.
FrameGeometry withoutQuarterTurns(const FrameGeometry &g);

} // namespace geometry
