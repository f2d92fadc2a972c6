#pragma once
// Drawing steps of the mask rasteriser on a coverage plane of width x height
// floats, row by row. Coordinates are in pixels; callers pass finite values
// (the rasteriser clamps them into a box round the plane first).

#include "recipe/LocalMask.h"
#include "recipe/PointD.h"

#include <vector>

namespace maskdraw {

// Even-odd fill of a closed polygon sampled at pixel centres' rows.
void fillPolygon(std::vector<float> &plane, const std::vector<PointD> &points, int width, int height);

// A brush stroke in pixels: its path, its dab radius and how it paints.
struct PixelStroke {
    std::vector<PointD> points;
    double radius = 0.5;
    bool erase = false;
    double flow = 1;
    double density = 1;
};

// Paints the strokes in order; soft ones (flow or density below 1) go
// through a scratch plane first.
void paintStrokes(std::vector<float> &plane, const std::vector<PixelStroke> &strokes, int width, int height);

// Three horizontal-then-vertical box means of half-width max(1, round(1.2 x)),
// edges repeated: about a Gaussian of x pixels. Nothing for x <= 0.5.
void blurPlane(std::vector<float> &plane, int width, int height, double x);

} // namespace maskdraw
