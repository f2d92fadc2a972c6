#pragma once
// Graduated or oval exposure changes and retouch spots of a recipe.
// Positions are normalised to the picture before its frame geometry.

#include "recipe/PointD.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

struct ExposureGradient {
    std::string id;
    std::string name = "Gradient";
    // Linear: full change at points[0], none at points[1]. Oval: centre and
    // the ends of its two axes. Only the first pointCount (at most 3) count.
    std::array<PointD, 3> points{PointD{0.5, 0.3}, PointD{0.5, 0.55}, PointD{0, 0}};
    int pointCount = 2;
    double exposureEV = -1;
    bool enabled = true;
    std::optional<int> shape; // 0 linear, 1 oval; unset acts as linear
    std::optional<double> feather;
    std::optional<bool> inverted;

    bool operator==(const ExposureGradient &) const = default;
};

struct Spot {
    double x = 0.5;
    double y = 0.5;
    double radius = 0.015; // fraction of the picture's longer side
    double sx = 0.5;       // source point
    double sy = 0.5;
    std::string mode = "heal"; // "heal", "clone" or "remove"
    double feather = 0.4;      // fraction of the radius
    std::vector<PointD> path;  // a brushed spot's path (two or more points)
    bool on = true;

    bool operator==(const Spot &) const = default;
};
