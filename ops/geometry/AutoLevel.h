#pragma once
// How far a picture's dominant near-horizontal or near-vertical lines are
// turned, for levelling it: a structure tensor on a reduced grey copy, its
// coherent edge directions voted into two angle histograms.

#include <optional>
#include <vector>

namespace geometry {

// 481 bins of 0.05 degrees over -12..12.
struct AngleHistogram {
    std::vector<double> bins = std::vector<double>(481, 0.0);
    double total = 0;
};

struct HistogramPeak {
    double angle = 0;         // degrees
    double concentration = 0; // mass near the peak against an even spread
    double total = 0;
};

// The smoothed histogram's peak, refined by a parabola; none when empty.
std::optional<HistogramPeak> histogramPeak(const AngleHistogram &histogram);

// The angle in degrees (-12..12, positive clockwise as shown) by which the
// picture's lines are turned from level or upright; none when not sure.
std::optional<double> findLevelAngle(const float *rgba, int width, int height);

} // namespace geometry
