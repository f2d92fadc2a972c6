#pragma once
// Automatic upright: the perspective corrections and level that stand a
// picture's uprights straight and, where asked, make its level lines level,
// found from its straight line segments through the perspective tilt.

#include "ops/geometry/LineSegments.h"
#include "recipe/FrameGeometry.h"

#include <vector>

namespace geometry {

enum class UprightMode : int { Auto = 0, Level = 1, Vertical = 2, Full = 3 };

// A segment classified for the solve: ends in centred coordinates of the
// oriented picture, its weight, and whether it is an upright or a level line.
struct UprightLine {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double weight = 0;
    bool vertical = false;
};

struct UprightResult {
    double vertical = 0;   // -100..100, one decimal
    double horizontal = 0; // -100..100, one decimal
    double level = 0;      // degrees, -45..45, two decimals, positive clockwise as shown
    int lines = 0;
    bool valid = false;
};

// A candidate correction: vertical and horizontal on the -100..100 scale,
// level in degrees.
struct UprightSolution {
    double vertical = 0;
    double horizontal = 0;
    double level = 0;
};

// The lowest robust cost over the grid and a coordinate search; mode is
// Level, Vertical or Full.
UprightSolution solveUpright(const std::vector<UprightLine> &lines, double uprightWeight, double levelWeight,
                             double focalPixels, UprightMode mode);

// The weighted median of the level lines' remaining deviation from level, in
// degrees, under a candidate; 0 without lines.
double levelResidual(const std::vector<UprightLine> &levelLines, double focalPixels,
                     const UprightSolution &candidate);

// The answer from segments already found in the picture (width x height):
// orientation, classification, mode choice and solve.
UprightResult uprightFromSegments(const std::vector<LineSegment> &segments, int width, int height,
                                  const FrameGeometry &geometry, double focal35, UprightMode mode);

UprightResult findUpright(const float *rgba, int width, int height, const FrameGeometry &geometry,
                          double focal35, UprightMode mode);

} // namespace geometry
