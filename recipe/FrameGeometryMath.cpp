/*
 * Works out which rectangle of the turned picture a FrameGeometry shows, and edits that choice.
 * cropRect is the reading side: it takes the stored crop, shrunk by fitCrop if it no longer fits,
 * or else the largest centred rectangle of the aspect. The editing functions change an aspect,
 * orientation or rectangle and store the result through setCropRect, as fractions of the picture.
 * They all need the size after quarter turns, since the fractions and the portrait test refer to
 * it.
 */
#include "recipe/FrameGeometryMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

struct AspectRow {
    CropAspect aspect;
    const char *name;
};

// The names are also what the JSON form stores, so a changed name makes saved recipes with the old
// one read as Original.
constexpr std::array<AspectRow, 8> menuOrder{{
    {CropAspect::Original, "Original"},
    {CropAspect::Square, "1:1"},
    {CropAspect::Ratio3x2, "3:2"},
    {CropAspect::Ratio4x3, "4:3"},
    {CropAspect::Ratio5x4, "5:4"},
    {CropAspect::Ratio65x24, "65:24"},
    {CropAspect::Custom, "Custom"},
    {CropAspect::Free, "Free"},
}};

QRectF scaledAboutCentre(const QRectF &r, double f)
{
    const QPointF c = r.center();
    const double w = r.width() * f;
    const double h = r.height() * f;
    return QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
}

// A 4096th of the long side, so 1 pixel for a picture 4096 wide; it absorbs rounding in the inside
// and whole-picture tests.
double tolerance(PointD size)
{
    return std::max(size.x, size.y) / 4096;
}

// Edges rounded to this grid subtract and add without error in a double, so x + w gives back the
// right edge exactly.
double roundTo2Pow40(double v)
{
    constexpr double scale = 1099511627776.0; // 2^40
    return std::round(v * scale) / scale;
}

// Negating a zero perspective gives -0.0, which equals 0 but keeps its sign; this drops the sign.
double positiveZero(double v)
{
    return v == 0 ? 0.0 : v;
}

} // namespace

std::vector<CropAspect> cropAspectChoices()
{
    std::vector<CropAspect> choices;
    for (const AspectRow &row : menuOrder)
        choices.push_back(row.aspect);
    return choices;
}

QString cropAspectName(CropAspect aspect)
{
    for (const AspectRow &row : menuOrder)
        if (row.aspect == aspect)
            return QString::fromLatin1(row.name);
    return QStringLiteral("Original");
}

CropAspect cropAspectFromName(const QString &name)
{
    for (const AspectRow &row : menuOrder)
        if (name == QLatin1String(row.name))
            return row.aspect;
    return CropAspect::Original;
}

namespace geometry {

double straightenRadians(double degrees)
{
    // Reduced first: a huge angle from a file would overflow to infinity.
    return std::isfinite(degrees) ? std::fmod(degrees, 360.0) * std::numbers::pi / 180 : 0.0;
}

// The remainder of a negative number is negative in C++, hence the + 4 and second remainder: -1
// gives 3, -4 gives 0.
int quarterTurnCount(const FrameGeometry &g)
{
    return ((g.quarterTurns % 4) + 4) % 4;
}

PointD turned(const FrameGeometry &g, double w, double h)
{
    // Compared with 0 and not 1, because -1 % 2 is -1.
    if (g.quarterTurns % 2 != 0)
        return {h, w};
    return {w, h};
}

std::optional<double> aspectRatio(const FrameGeometry &g, PointD size)
{
    double ratio = 1;
    switch (g.aspect) {
    case CropAspect::Free:
        return std::nullopt;
    case CropAspect::Custom:
        // Its orientation is the order of its two numbers: never inverted.
        return g.customWidth / std::max(1e-6, g.customHeight);
    case CropAspect::Ratio3x2:
        ratio = 1.5;
        break;
    case CropAspect::Ratio4x3:
        ratio = 4.0 / 3.0;
        break;
    case CropAspect::Ratio5x4:
        ratio = 1.25;
        break;
    case CropAspect::Ratio65x24:
        ratio = 65.0 / 24.0;
        break;
    case CropAspect::Square:
        ratio = 1;
        break;
    case CropAspect::Original:
    default:
        ratio = std::max(size.x, size.y) / std::max(1.0, std::min(size.x, size.y));
        break;
    }
    // The ratios above are long side over short side, so an upright frame takes the reciprocal:
    // 3:2 on a 4000 x 6000 picture gives 1 / 1.5. Without a stored orientation the picture
    // decides, and a square one counts as landscape.
    const bool upright = g.portrait ? *g.portrait : size.y > size.x;
    return upright ? 1 / ratio : ratio;
}

QRectF largestCentredCrop(double d, PointD size, double straightenDegrees)
{
    const double theta = std::abs(straightenRadians(straightenDegrees));
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double W = size.x, H = size.y;
    // g is half the height and d * g half the width. The first two terms keep the corners inside
    // the rotated picture, the last two inside the unrotated one. For 6000 x 4000, d = 1 and no
    // angle, g is 2000 and the crop 4000 x 4000; at 45 degrees g drops to about 1414.
    const double g = std::min({(W / 2) / (s + c * d), (H / 2) / (c + s * d), (W / 2) / d, H / 2});
    const double w = 2 * d * g;
    const double h = 2 * g;
    return QRectF(W / 2 - w / 2, H / 2 - h / 2, w, h);
}

bool cropInside(const FrameGeometry &g, const QRectF &rect, PointD size)
{
    // The tests here are written as negations so that a NaN, which fails every comparison, counts
    // as outside.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return false;
    const double W = size.x, H = size.y;
    const double t = tolerance(size);
    if (!(rect.x() >= -t && rect.y() >= -t && rect.x() + rect.width() <= W + t &&
          rect.y() + rect.height() <= H + t))
        return false;
    const double theta = straightenRadians(g.straighten);
    const double c = std::cos(theta), s = std::sin(theta);
    const std::array<QPointF, 4> corners{rect.topLeft(), rect.topRight(), rect.bottomLeft(),
                                         rect.bottomRight()};
    for (const QPointF &corner : corners) {
        // Turns the corner back by the straighten angle about the centre, the opposite of the
        // rotation in GeometryMap, and tests it against the upright picture.
        const double px = corner.x() - W / 2;
        const double py = corner.y() - H / 2;
        if (!(std::abs(c * px + s * py) <= W / 2 + t) || !(std::abs(c * py - s * px) <= H / 2 + t))
            return false;
    }
    return true;
}

QRectF fitCrop(const FrameGeometry &g, const QRectF &rect, PointD size)
{
    if (cropInside(g, rect, size))
        return rect;
    // Bisects for the largest scale about the rectangle's own centre that fits. The allowed area
    // is convex, so when one scale fits, the smaller ones do too; lo is 0 or a scale that passed.
    double lo = 0, hi = 1;
    for (int step = 0; step < 40; ++step) {
        const double f = (lo + hi) / 2;
        if (cropInside(g, scaledAboutCentre(rect, f), size))
            lo = f;
        else
            hi = f;
    }
    // At a twentieth or less the centre lies outside or almost at the border, so a centred crop of
    // the same ratio replaces the sliver.
    if (lo > 0.05)
        return scaledAboutCentre(rect, lo);
    return largestCentredCrop(rect.width() / std::max(1e-6, rect.height()), size, g.straighten);
}

QRectF cropRect(const FrameGeometry &g, PointD size)
{
    const double W = size.x, H = size.y;
    if (g.crop) {
        const NormalizedRect &c = *g.crop;
        return fitCrop(g, QRectF(c.x * W, c.y * H, c.w * W, c.h * H), size);
    }
    if (g.aspect == CropAspect::Free) {
        if (g.straighten == 0)
            return QRectF(0, 0, W, H);
        return largestCentredCrop(W / std::max(1.0, H), size, g.straighten);
    }
    // Free has returned above, and it is the one aspect without a ratio, so the dereference holds.
    return largestCentredCrop(*aspectRatio(g, size), size, g.straighten);
}

void setCropRect(FrameGeometry &g, const QRectF &rect, PointD size)
{
    const double W = size.x, H = size.y;
    const double t = tolerance(size);
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    // A rectangle that covers the whole unstraightened picture is stored as no crop, so the
    // framing goes back to what the aspect alone gives.
    if (g.straighten == 0 && std::abs(x) < t && std::abs(y) < t && std::abs(x + w - W) < t &&
        std::abs(y + h - H) < t) {
        g.crop.reset();
        return;
    }
    // Rounded to a binary fraction so that a stored crop survives its JSON
    // form and comparisons exactly.
    const double left = roundTo2Pow40(x / W);
    const double top = roundTo2Pow40(y / H);
    const double right = roundTo2Pow40((x + w) / W);
    const double bottom = roundTo2Pow40((y + h) / H);
    g.crop = NormalizedRect{left, top, right - left, bottom - top};
}

void refitToAspect(FrameGeometry &g, PointD size)
{
    if (g.aspect == CropAspect::Free || !g.crop)
        return;
    const double d = *aspectRatio(g, size);
    const QRectF r = cropRect(g, size);
    const double area = r.width() * r.height();
    // Keeps the area and changes the ratio: w * h = area and w / h = d. A 3000 x 2000 crop made
    // square becomes about 2449 x 2449.
    double w = std::sqrt(d * area);
    double h = std::sqrt(area / d);
    const double widest = largestCentredCrop(d, size, g.straighten).width();
    // Both sides shrink by the same factor, which keeps the ratio. fitCrop below then deals with a
    // crop too near an edge.
    if (w > widest) {
        h *= widest / w;
        w = widest;
    }
    const QPointF c = r.center();
    const QRectF refit(c.x() - w / 2, c.y() - h / 2, w, h);
    setCropRect(g, fitCrop(g, refit, size), size);
}

void setAspect(FrameGeometry &g, CropAspect aspect, PointD size)
{
    g.aspect = aspect;
    refitToAspect(g, size);
}

void swapOrientation(FrameGeometry &g, PointD size)
{
    // aspectRatio ignores the portrait flag for Custom, so the two numbers are swapped instead.
    if (g.aspect == CropAspect::Custom) {
        std::swap(g.customWidth, g.customHeight);
        refitToAspect(g, size);
        return;
    }
    bool portrait = false;
    if (g.portrait)
        portrait = *g.portrait;
    else if (g.crop)
        portrait = g.crop->h * size.y > g.crop->w * size.x;
    else
        portrait = size.y > size.x;
    g.portrait = !portrait;

    // With no ratio to refit to, the free crop itself is turned a quarter about its centre.
    if (g.aspect == CropAspect::Free && g.crop) {
        const QRectF r = cropRect(g, size);
        const QPointF c = r.center();
        const QRectF quarter(c.x() - r.height() / 2, c.y() - r.width() / 2, r.height(), r.width());
        setCropRect(g, fitCrop(g, quarter, size), size);
        return;
    }
    refitToAspect(g, size);
}

// Leaves the stored crop alone; cropRect shrinks it on reading where needed, so going back to the
// old angle brings the old crop back.
void setStraighten(FrameGeometry &g, double degrees)
{
    // A NaN would make the geometry unequal to itself and spoil every crop.
    g.straighten = std::isfinite(degrees) ? std::clamp(degrees, -45.0, 45.0) : 0.0;
}

FrameGeometry withoutQuarterTurns(const FrameGeometry &g)
{
    FrameGeometry out = g;
    // Each pass undoes one clockwise turn, going from the turned picture to the one before it.
    for (int turn = 0; turn < quarterTurnCount(g); ++turn) {
        const double vertical = out.perspectiveVertical;
        out.perspectiveVertical = positiveZero(-out.perspectiveHorizontal);
        out.perspectiveHorizontal = positiveZero(vertical);
        if (out.portrait)
            out.portrait = !*out.portrait;
        std::swap(out.customWidth, out.customHeight);
        if (out.crop) {
            const NormalizedRect c = *out.crop;
            // A clockwise turn takes (u, v) to (1 - v, u), and this is its inverse: {0, 0, 0.5,
            // 0.25} becomes {0, 0.5, 0.25, 0.5}.
            out.crop = NormalizedRect{c.y, 1 - (c.x + c.w), c.h, c.w};
        }
    }
    out.quarterTurns = 0;
    // The mirror is undone last because GeometryMap applies it first. Mirroring reverses the sense
    // of rotation, so the straighten angle changes sign.
    if (out.mirrored) {
        out.mirrored = false;
        out.straighten = -out.straighten;
        out.perspectiveHorizontal = positiveZero(-out.perspectiveHorizontal);
        out.perspectiveVertical = positiveZero(out.perspectiveVertical);
        if (out.crop)
            out.crop->x = 1 - (out.crop->x + out.crop->w);
    }
    return out;
}

} // namespace geometry
