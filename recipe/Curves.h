#pragma once
// The tone curves a recipe carries: five point curves of the print and the
// gentle four-band parametric curve. Plain values compared exactly.

#include "recipe/PointD.h"

#include <vector>

// A point curve: its points in order, x the input and y the output.
using PointCurve = std::vector<PointD>;

inline PointCurve straightPointCurve()
{
    return {{0, 0}, {1, 1}};
}

struct PrintCurves {
    PointCurve rgb = straightPointCurve(); // applied to all channels first
    PointCurve red = straightPointCurve();
    PointCurve green = straightPointCurve();
    PointCurve blue = straightPointCurve();
    PointCurve luma = straightPointCurve();

    bool operator==(const PrintCurves &) const = default;
};

struct ParametricCurve {
    double highlights = 0;
    double lights = 0;
    double darks = 0;
    double shadows = 0;
    double split1 = 25; // region borders in percent of the tone range
    double split2 = 50;
    double split3 = 75;

    bool operator==(const ParametricCurve &) const = default;
};
