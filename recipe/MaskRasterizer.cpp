#include "recipe/MaskRasterizer.h"

#include "recipe/MaskDrawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Points from a file may lie anywhere. Pixel positions are kept in a box
// eight plane sizes round the plane: far enough that the part of a shape
// inside the plane keeps its look, near enough that every later step stays
// in range.
struct PixelBox {
    double lo, hi;
    explicit PixelBox(int width, int height)
    {
        const double m = std::max(width, height);
        lo = -8 * m;
        hi = 9 * m;
    }
    PointD place(PointD p, int width, int height) const
    {
        return {std::clamp(p.x * width, lo, hi), std::clamp(p.y * height, lo, hi)};
    }
};

bool allFinite(const std::vector<PointD> &points)
{
    return std::all_of(points.begin(), points.end(),
                       [](const PointD &p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

std::vector<PointD> closedCurve(const std::vector<PointD> &p)
{
    const size_t n = p.size();
    std::vector<PointD> out;
    out.reserve(n * 12);
    for (size_t i = 0; i < n; ++i) {
        const PointD &p0 = p[(i + n - 1) % n], &p1 = p[i], &p2 = p[(i + 1) % n], &p3 = p[(i + 2) % n];
        for (int k = 0; k < 12; ++k) {
            const double t = k / 12.0, t2 = t * t, t3 = t2 * t;
            auto axis = [&](double a0, double a1, double a2, double a3) {
                return 0.5 * (2 * a1 + (a2 - a0) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t2 +
                              (3 * a1 - a0 - 3 * a2 + a3) * t3);
            };
            out.push_back({axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    return out;
}

std::vector<PointD> ovalOutline(PointD c, PointD a, PointD b)
{
    std::vector<PointD> out;
    out.reserve(64);
    for (int k = 0; k < 64; ++k) {
        const double t = 2 * std::numbers::pi * k / 64;
        out.push_back({c.x + (a.x - c.x) * std::cos(t) + (b.x - c.x) * std::sin(t),
                       c.y + (a.y - c.y) * std::cos(t) + (b.y - c.y) * std::sin(t)});
    }
    return out;
}

void drawGradient(std::vector<float> &plane, PointD p0, PointD p1, int width, int height)
{
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    const double length2 = dx * dx + dy * dy;
    if (!(length2 > 1e-9))
        return;
    for (int y = 0; y < height; ++y) {
        float *row = plane.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            const double u = std::clamp(((x + 0.5 - p0.x) * dx + (y + 0.5 - p0.y) * dy) / length2, 0.0, 1.0);
            row[x] = float(1 - u * u * (3 - 2 * u));
        }
    }
}

std::vector<maskdraw::PixelStroke> pixelStrokes(const std::vector<BrushStroke> &strokes, int width,
                                                int height, const PixelBox &box)
{
    const double shortSide = std::min(width, height);
    // Beyond this a dab covers every pixel of the plane from anywhere in the box.
    const double widest = 16.0 * std::max(width, height) + 2;
    size_t budget = maskraster::maxStrokePoints;
    std::vector<maskdraw::PixelStroke> out;
    for (const BrushStroke &s : strokes) {
        if (s.points.size() > budget)
            break;
        if (!allFinite(s.points) || !std::isfinite(s.radius) || !std::isfinite(s.flow) ||
            !std::isfinite(s.density))
            continue;
        budget -= s.points.size();
        maskdraw::PixelStroke p;
        p.radius = std::min(widest, std::max(0.5, s.radius * shortSide));
        p.erase = s.erase;
        p.flow = std::clamp(s.flow, 0.0, 1.0);
        p.density = std::clamp(s.density, 0.0, 1.0);
        p.points.reserve(s.points.size());
        for (const PointD &q : s.points)
            p.points.push_back(box.place(q, width, height));
        out.push_back(std::move(p));
    }
    return out;
}

void stretchAboutHalf(std::vector<float> &plane, double k)
{
    for (float &v : plane)
        v = float(std::clamp((v - 0.5) * k + 0.5, 0.0, 1.0));
}

void refine(std::vector<float> &plane, const LocalMask &mask, int width, int height)
{
    const double m = std::min(width, height);
    const bool vignette = mask.role == "vignette";
    if (!vignette && mask.refineSmooth > 0) {
        maskdraw::blurPlane(plane, width, height, std::min(mask.refineSmooth, 100.0) / 100 * 0.008 * m);
        stretchAboutHalf(plane, 1.6);
    }
    if (mask.feather > 0 && std::isfinite(mask.feather)) {
        std::vector<float> before;
        if (vignette)
            before = plane;
        maskdraw::blurPlane(plane, width, height, mask.feather * m);
        if (vignette && !plane.empty()) {
            // The smart vignette keeps full strength inside its outline.
            const float peak = *std::max_element(plane.begin(), plane.end());
            const float scale = peak > 1e-4f ? peak : 1.0f;
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = std::max(std::min(plane[i] / scale, 1.0f), before[i]);
        }
    }
    if (!vignette && mask.refineContrast > 0)
        stretchAboutHalf(plane, std::min(mask.refineContrast, 100.0) / 100 * 15 + 1);
    if (!vignette && mask.refineShift != 0 && std::isfinite(mask.refineShift)) {
        const double s = std::clamp(mask.refineShift / 100, -1.0, 1.0);
        std::vector<float> blurred = plane;
        maskdraw::blurPlane(blurred, width, height, m * std::abs(s) * 0.03);
        for (size_t i = 0; i < plane.size(); ++i) {
            if (s > 0)
                plane[i] = std::max(plane[i], std::min(2 * blurred[i], 1.0f));
            else
                plane[i] = std::min(plane[i], std::max(2 * blurred[i] - 1, 0.0f));
        }
    }
}

} // namespace

std::vector<float> rasterizeMask(const LocalMask &mask, int width, int height,
                                 const std::vector<float> *aiPlane)
{
    if (width <= 0 || height <= 0)
        return {};
    std::vector<float> plane(size_t(width) * height, 0.0f);
    const PixelBox box(width, height);
    const std::vector<PointD> &points = mask.points;
    const bool finitePoints = allFinite(points);
    auto placed = [&](size_t count) {
        std::vector<PointD> out;
        out.reserve(count);
        for (size_t i = 0; i < count; ++i)
            out.push_back(box.place(points[i], width, height));
        return out;
    };

    switch (mask.shape) {
    case LocalMask::Polygon:
        if (points.size() >= 3 && points.size() <= maskraster::maxOutlinePoints && finitePoints)
            maskdraw::fillPolygon(plane, closedCurve(placed(points.size())), width, height);
        break;
    case LocalMask::Oval:
        if (points.size() >= 3 && allFinite({points.begin(), points.begin() + 3})) {
            const std::vector<PointD> p = placed(3);
            maskdraw::fillPolygon(plane, ovalOutline(p[0], p[1], p[2]), width, height);
        }
        break;
    case LocalMask::Gradient:
        if (points.size() >= 2 && allFinite({points.begin(), points.begin() + 2})) {
            const std::vector<PointD> p = placed(2);
            drawGradient(plane, p[0], p[1], width, height);
        }
        break;
    case LocalMask::Brush:
        maskdraw::paintStrokes(plane, pixelStrokes(mask.strokes, width, height, box), width, height);
        break;
    case LocalMask::Ai:
        if (aiPlane && aiPlane->size() == plane.size())
            for (size_t i = 0; i < plane.size(); ++i)
                plane[i] = std::isfinite((*aiPlane)[i]) ? (*aiPlane)[i] : 0.0f;
        if (!mask.strokes.empty())
            maskdraw::paintStrokes(plane, pixelStrokes(mask.strokes, width, height, box), width, height);
        break;
    default:
        break;
    }

    if (mask.shape != LocalMask::Gradient)
        refine(plane, mask, width, height);
    if (mask.inverted)
        for (float &v : plane)
            v = 1 - v;
    return plane;
}

std::vector<float>
accumulateMaskPlanes(const std::vector<std::pair<const LocalMask *, const std::vector<float> *>> &planes,
                     int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    const size_t count = size_t(width) * height;
    std::vector<float> out(count * 4, 0.0f);
    for (const auto &[mask, plane] : planes) {
        if (!mask || !plane || plane->empty() || plane->size() != count)
            continue;
        const float stops = float(mask->stops), grade = float(mask->grade);
        for (size_t i = 0; i < count; ++i) {
            out[i * 4] += (*plane)[i] * stops;
            out[i * 4 + 1] += (*plane)[i] * grade;
        }
    }
    return out;
}
