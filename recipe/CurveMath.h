#pragma once
// Maths of the tone curves: cleaning a point curve up, its shape-preserving
// spline, the parametric curve and the sampled tables of the GPU curve pass.

#include "recipe/Curves.h"

#include <vector>

// Sorted by x, clamped to 0..1, non-finite points dropped, near-equal x
// merged (the later point wins); fewer than two points give the straight line.
PointCurve normalizeCurve(const PointCurve &points);

// True when the normalised curve runs from x 0 to x 1 with y equal to x.
bool isStraightCurve(const PointCurve &points);

namespace curves {

// Channel 0 rgb, 1 red, 2 green, 3 blue; any other index gives luma.
const PointCurve &channel(const PrintCurves &curves, int index);
PointCurve &channel(PrintCurves &curves, int index);

// True when all five channels are straight.
bool isStraight(const PrintCurves &curves);

// The parametric curve's value at x, not clamped.
double apply(const ParametricCurve &curve, double x);

} // namespace curves

// Monotone cubic Hermite spline (Fritsch and Carlson) through a point curve,
// so that an edited curve never overshoots between its points.
class MonotoneCurve {
public:
    explicit MonotoneCurve(const PointCurve &points);

    // Flat outside the knots, clamped to 0..1.
    double evaluate(double x) const;

private:
    std::vector<double> xs_;
    std::vector<double> ys_;
    std::vector<double> slopes_;
};

inline constexpr int curveTableSize = 4096;

// Red, green and blue blocks of curveTableSize entries, then a luma block
// when the luma curve is not straight. A null parametric curve, or one whose
// four amounts are 0, is left out.
std::vector<float> curveTables(const PrintCurves &curves, const ParametricCurve *parametric);
