/*
 * Packs a geometry map's inverse into the float4 values that the shape and encode blocks hold,
 * giving both the same transform. A setup is written for the whole picture or for one box; the box
 * path also fills windowShape, whose offset counts from the uploaded box. Only the whole-picture
 * path sets encode.modes.y, so the box path keeps the value already there. Moving the gradient
 * points is a separate step that neither path performs.
 */
#include "engine/render/FrameShape.h"

namespace frameshape {

void writeWhole(FilmSetup &s, const GeometryMap &map, bool corners)
{
    const Affine2D &inv = map.inverse;
    const float4 columns{float(inv.matrix[0]), float(inv.matrix[1]), float(inv.matrix[2]),
                         float(inv.matrix[3])};
    const float4 offsetSize{float(inv.offset[0]), float(inv.offset[1]), float(map.sourceWidth),
                            float(map.sourceHeight)};
    const int applies = map.identity ? 0 : 1;
    s.shape.columns = columns;
    s.shape.offsetSize = offsetSize;
    s.shape.shaped = int4{applies, 0, 0, 0};
    s.encode.columns = columns;
    s.encode.offsetSize = offsetSize;
    s.encode.shaped = int4{applies, 0, 0, 0};
    s.encode.modes.y = corners ? 1 : 0;
    s.geometryWidth = int(map.outputWidth);
    s.geometryHeight = int(map.outputHeight);
}

void shiftGradients(FilmSetup &s, int dx, int dy)
{
    const std::size_t count = std::size_t(std::max(0, s.film.counts.z));
    // Each gradient takes three float4 and only the first two hold points, so the bound tests the
    // second: with 5 entries and a count of 4, gradients 0 and 1 shift and the loop stops.
    for (std::size_t i = 0; i < count && i * 3 + 1 < s.gradients.size(); ++i) {
        float4 &a = s.gradients[i * 3];
        float4 &b = s.gradients[i * 3 + 1];
        a.x -= float(dx);
        a.y -= float(dy);
        a.z -= float(dx);
        a.w -= float(dy);
        b.x -= float(dx);
        b.y -= float(dy);
    }
}

void writeWindow(FilmSetup &s, const GeometryMap &map, const QRect &sourceBox, const QRect &printBox)
{
    const float sw = float(map.sourceWidth), sh = float(map.sourceHeight);
    if (map.identity) {
        const float4 unit{1, 0, 0, 1};
        const float4 offsetSize{float(sourceBox.x()), float(sourceBox.y()), sw, sh};
        s.shape.columns = s.encode.columns = unit;
        s.shape.offsetSize = s.encode.offsetSize = offsetSize;
        s.shape.shaped = s.encode.shaped = int4{0, 1, 0, 0};
        s.windowShape = Shape{};
        s.geometryWidth = sourceBox.width();
        s.geometryHeight = sourceBox.height();
    } else {
        const Affine2D &inv = map.inverse;
        const float4 columns{float(inv.matrix[0]), float(inv.matrix[1]), float(inv.matrix[2]),
                             float(inv.matrix[3])};
        // Print-box pixels to whole-source pixels.
        const double ox = inv.offset[0] + inv.matrix[0] * printBox.x() + inv.matrix[2] * printBox.y();
        const double oy = inv.offset[1] + inv.matrix[1] * printBox.x() + inv.matrix[3] * printBox.y();
        const float4 offsetSize{float(ox), float(oy), sw, sh};
        s.shape.columns = s.encode.columns = columns;
        s.shape.offsetSize = s.encode.offsetSize = offsetSize;
        s.shape.shaped = s.encode.shaped = int4{1, 0, 0, 0};
        s.windowShape.columns = columns;
        // The same transform counted from the uploaded box: with a matrix of 2, 0, 0, 2, no
        // offset, printBox at (100, 50) and sourceBox at (190, 90), the whole offset (200, 100)
        // becomes (10, 10).
        s.windowShape.offsetSize = float4{float(ox - sourceBox.x()), float(oy - sourceBox.y()), sw, sh};
        s.windowShape.shaped = int4{1, 0, 0, 0};
        s.geometryWidth = printBox.width();
        s.geometryHeight = printBox.height();
    }
    s.width = sourceBox.width();
    s.height = sourceBox.height();
    // Despite the names, these hold the whole source's size; width and height hold the box's.
    s.windowWidth = int(map.sourceWidth);
    s.windowHeight = int(map.sourceHeight);
    s.grainOrigin = {sourceBox.x(), sourceBox.y()};
    s.printGrainOrigin = {printBox.x(), printBox.y()};
    s.windowed = true;
}

} // namespace frameshape
