/*
 * Changes a FrameGeometry in place for the crop tools. Its fields describe a picture that is
 * mirrored first and then turned clockwise, and the edits keep to that order. The crop is held in
 * fractions of the turned picture, so turn() and flip() rewrite it, and placeFoundCrop() carries
 * an unturned rectangle through the same steps.
 */
#include "document/GeometryEdits.h"

#include "recipe/FrameGeometryMath.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace geomedit {

namespace {

// A correction that comes out as 0 is kept as plus zero, so equal
// geometries compare equal and write equal text.
double plusZero(double v)
{
    return v == 0 ? 0.0 : v;
}

} // namespace

void turn(FrameGeometry &g, bool right)
{
    // Three right turns make one left turn, and adding 3 keeps the sum from going negative.
    g.quarterTurns = (geometry::quarterTurnCount(g) + (right ? 1 : 3)) % 4;
    if (g.crop) {
        const NormalizedRect c = *g.crop;
        g.crop = right ? NormalizedRect{1 - (c.y + c.h), c.x, c.h, c.w}
                       : NormalizedRect{c.y, 1 - (c.x + c.w), c.h, c.w};
    }
    if (g.portrait)
        g.portrait = !*g.portrait;
    std::swap(g.customWidth, g.customHeight);
    const double v = g.perspectiveVertical, h = g.perspectiveHorizontal;
    g.perspectiveVertical = plusZero(right ? h : -h);
    g.perspectiveHorizontal = plusZero(right ? -v : v);
}

void flip(FrameGeometry &g, bool horizontal)
{
    const int q = geometry::quarterTurnCount(g);
    // A mirror reverses the sense of earlier turns, so one turn becomes three. Top to bottom
    // equals left to right plus a half turn, hence 6 in place of 4.
    g.quarterTurns = horizontal ? (4 - q) % 4 : (6 - q) % 4;
    g.mirrored = !g.mirrored;
    g.straighten = plusZero(-g.straighten);
    if (horizontal)
        g.perspectiveHorizontal = plusZero(-g.perspectiveHorizontal);
    else
        g.perspectiveVertical = plusZero(-g.perspectiveVertical);
    if (g.crop) {
        NormalizedRect &c = *g.crop;
        if (horizontal)
            c.x = 1 - (c.x + c.w);
        else
            c.y = 1 - (c.y + c.h);
    }
}

void level(FrameGeometry &g, PointD a, PointD b, PointD size)
{
    const double dx = size.x * (b.x - a.x), dy = size.y * (b.y - a.y);
    // Compares squared lengths, and in this negated form a NaN length leaves too.
    if (!(dx * dx + dy * dy > 4))
        return;
    const double t = std::atan2(dy, dx) * 180 / std::numbers::pi;
    // A line at 87° is nearest to 90° and deviates by -3, so straighten grows by 3. Drawn from its
    // other end it is at -93° and gives the same.
    const double deviation = t - std::round(t / 90) * 90;
    geometry::setStraighten(g, g.straighten - deviation);
}

void placeFoundCrop(FrameGeometry &g, const NormalizedRect &found, PointD size)
{
    NormalizedRect r = found;
    if (g.mirrored)
        r.x = 1 - r.x - r.w;
    // One turn takes x 0.1, y 0.2, w 0.5, h 0.4 to x 0.4, y 0.1, w 0.4, h 0.5.
    for (int i = geometry::quarterTurnCount(g); i > 0; --i)
        r = NormalizedRect{1 - r.y - r.h, r.x, r.h, r.w};
    const QRectF pixels(r.x * size.x, r.y * size.y, r.w * size.x, r.h * size.y);
    g.aspect = CropAspect::Free;
    g.portrait.reset();
    geometry::setCropRect(g, geometry::fitCrop(g, pixels, size), size);
}

bool applies(const FrameGeometry &g)
{
    // NaN compares unequal, so a NaN angle counts as a change.
    return !g.isDefault();
}

} // namespace geomedit
