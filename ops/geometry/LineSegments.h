#pragma once
// Straight edges and thin lines of a picture, found by growing regions of
// pixels whose level lines agree and keeping the long, thin ones.

#include <vector>

namespace geometry {

// Ends in the picture's pixel coordinates (pixel (i, j) covers (i, j) to
// (i + 1, j + 1)); a larger weight counts more.
struct LineSegment {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double weight = 0;
};

// At most 400 segments, heaviest first; empty for a missing, small (below 32
// pixels across) or flat picture.
std::vector<LineSegment> findLineSegments(const float *rgba, int width, int height);

} // namespace geometry
