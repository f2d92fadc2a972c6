#include "recipe/CurveMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

PointCurve normalizeCurve(const PointCurve &points)
{
    // Dropping non-finite points before sorting keeps NaN out of the
    // comparison; they would be dropped afterwards anyway.
    PointCurve sorted;
    sorted.reserve(points.size());
    for (const PointD &p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y))
            sorted.push_back(p);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PointD &a, const PointD &b) { return a.x < b.x; });

    PointCurve result;
    result.reserve(sorted.size());
    for (PointD p : sorted) {
        p.x = std::clamp(p.x, 0.0, 1.0);
        p.y = std::clamp(p.y, 0.0, 1.0);
        if (!result.empty() && p.x < result.back().x + 0.000001)
            result.back() = p;
        else
            result.push_back(p);
    }
    if (result.size() < 2)
        return straightPointCurve();
    return result;
}

bool isStraightCurve(const PointCurve &points)
{
    const PointCurve curve = normalizeCurve(points);
    if (curve.front().x != 0 || curve.back().x != 1)
        return false;
    return std::all_of(curve.begin(), curve.end(),
                       [](const PointD &p) { return std::abs(p.y - p.x) < 0.000000001; });
}

namespace curves {

const PointCurve &channel(const PrintCurves &curves, int index)
{
    switch (index) {
    case 0:
        return curves.rgb;
    case 1:
        return curves.red;
    case 2:
        return curves.green;
    case 3:
        return curves.blue;
    default:
        return curves.luma;
    }
}

PointCurve &channel(PrintCurves &curves, int index)
{
    return const_cast<PointCurve &>(channel(static_cast<const PrintCurves &>(curves), index));
}

bool isStraight(const PrintCurves &curves)
{
    for (int i = 0; i < 5; ++i)
        if (!isStraightCurve(channel(curves, i)))
            return false;
    return true;
}

static double bump(double x, double a, double b)
{
    if (!(a < b) || !(a < x && x < b))
        return 0;
    const double s = std::sin(std::numbers::pi * (x - a) / (b - a));
    return s * s;
}

double apply(const ParametricCurve &curve, double x)
{
    const double s1 = std::clamp(curve.split1, 5.0, 45.0) / 100;
    const double s2 = std::min(80.0, std::max(100 * s1 + 5, curve.split2)) / 100;
    const double s3 = std::min(95.0, std::max(100 * s2 + 5, curve.split3)) / 100;
    const double sum =
        curve.shadows * bump(x, 0, (s1 + s2) / 2) + curve.darks * bump(x, s1 / 2, (s2 + s3) / 2) +
        curve.lights * bump(x, (s1 + s2) / 2, (s3 + 1) / 2) + curve.highlights * bump(x, (s2 + s3) / 2, 1);
    return x + 0.1 * sum / 100;
}

} // namespace curves

static bool sameStrictSign(double a, double b)
{
    return (a > 0 && b > 0) || (a < 0 && b < 0);
}

// Three-point end slope, kept from overshooting. h0 and d0 belong to the
// interval at the end, h1 and d1 to its neighbour.
static double endSlope(double h0, double h1, double d0, double d1)
{
    const double m = ((2 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
    if (m * d0 <= 0)
        return 0;
    if (sameStrictSign(d0, -d1) && std::abs(m) > std::abs(3 * d0))
        return 3 * d0;
    return m;
}

MonotoneCurve::MonotoneCurve(const PointCurve &points)
{
    const PointCurve curve = normalizeCurve(points);
    const size_t n = curve.size();
    xs_.reserve(n);
    ys_.reserve(n);
    for (const PointD &p : curve) {
        xs_.push_back(p.x);
        ys_.push_back(p.y);
    }
    std::vector<double> h(n - 1), d(n - 1);
    for (size_t i = 0; i + 1 < n; ++i) {
        h[i] = xs_[i + 1] - xs_[i];
        d[i] = (ys_[i + 1] - ys_[i]) / h[i];
    }
    slopes_.assign(n, 0);
    if (n == 2) {
        slopes_[0] = slopes_[1] = d[0];
        return;
    }
    for (size_t k = 1; k + 1 < n; ++k) {
        if (!sameStrictSign(d[k - 1], d[k]))
            continue;
        const double w1 = 2 * h[k] + h[k - 1];
        const double w2 = h[k] + 2 * h[k - 1];
        slopes_[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
    }
    slopes_[0] = endSlope(h[0], h[1], d[0], d[1]);
    slopes_[n - 1] = endSlope(h[n - 2], h[n - 3], d[n - 2], d[n - 3]);
}

double MonotoneCurve::evaluate(double x) const
{
    if (!(x > xs_.front()))
        return ys_.front();
    if (x >= xs_.back())
        return ys_.back();
    // The last knot at or before x, the one before the last at most: found
    // by halving, so a table of a long curve costs no scan per entry.
    const auto after = std::upper_bound(xs_.begin() + 1, xs_.end() - 1, x);
    const size_t i = size_t(after - xs_.begin()) - 1;
    const double h = xs_[i + 1] - xs_[i];
    const double t = (x - xs_[i]) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double y = ys_[i] * (2 * t3 - 3 * t2 + 1) + h * slopes_[i] * (t3 - 2 * t2 + t) +
                     ys_[i + 1] * (3 * t2 - 2 * t3) + h * slopes_[i + 1] * (t3 - t2);
    return std::clamp(y, 0.0, 1.0);
}

std::vector<float> curveTables(const PrintCurves &curves, const ParametricCurve *parametric)
{
    const MonotoneCurve rgb(curves.rgb), red(curves.red), green(curves.green), blue(curves.blue);
    const bool withParametric = parametric && (parametric->highlights != 0 || parametric->lights != 0 ||
                                               parametric->darks != 0 || parametric->shadows != 0);
    const bool withLuma = !isStraightCurve(curves.luma);
    const int n = curveTableSize;

    std::vector<float> table(size_t(withLuma ? 4 : 3) * n);
    double running = 0;
    for (int i = 0; i < n; ++i) {
        const double x = double(i) / (n - 1);
        double f = rgb.evaluate(x);
        if (withParametric) {
            // The composite must never fall, or the GPU pass would invert tones.
            f = std::clamp(curves::apply(*parametric, f), 0.0, 1.0);
            f = std::max(f, running);
            running = f;
        }
        table[i] = float(red.evaluate(f));
        table[n + i] = float(green.evaluate(f));
        table[2 * n + i] = float(blue.evaluate(f));
    }
    if (withLuma) {
        const MonotoneCurve luma(curves.luma);
        for (int i = 0; i < n; ++i)
            table[3 * n + i] = float(luma.evaluate(double(i) / (n - 1)));
    }
    return table;
}
