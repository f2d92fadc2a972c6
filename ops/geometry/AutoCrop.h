#pragma once
// Plain dark or bright borders along a picture's edges, found on a reduced
// grey copy, as the rectangle that crops them away.

#include "ops/geometry/GreyPreview.h"

#include <optional>

namespace geometry {

// Left, top, width and height as fractions of the picture's width and height.
struct CropRect {
    double left = 0;
    double top = 0;
    double width = 1;
    double height = 1;
};

// The median and the spread (98 % less 2 % order statistic) of one line.
struct LineStats {
    double median = 0;
    double spread = 0;
};

enum class LineKind { Row, Column };

LineStats lineStats(const FloatPlane &preview, LineKind kind, int index);

// None when no side has a plain border or too little would be left.
std::optional<CropRect> findAutoCrop(const float *rgba, int width, int height);

} // namespace geometry
