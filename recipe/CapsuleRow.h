#pragma once
// The span a row of pixel centres crosses of a capsule: the points within a
// radius of a segment. Brush strokes and heal spots are drawn one segment at
// a time over this outline, so that a long path costs the pixels it covers.

#include "recipe/PointD.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace maskdraw {

// Where the row at height yc crosses the points within `radius` of the
// segment p -> q: [lo, hi], or false when it does not.
inline bool capsuleRow(PointD p, PointD q, double radius, double yc, double &lo, double &hi)
{
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    const auto disk = [&](PointD c) {
        const double dy = yc - c.y;
        if (dy * dy <= radius * radius) {
            const double w = std::sqrt(radius * radius - dy * dy);
            lo = std::min(lo, c.x - w);
            hi = std::max(hi, c.x + w);
        }
    };
    disk(p);
    disk(q);
    const double ex = q.x - p.x, ey = q.y - p.y, length = std::hypot(ex, ey);
    if (length > 0) {
        // Along the segment: (x - p.x) ux + oy uy in [0, length]; across it:
        // oy ux - (x - p.x) uy in [-radius, radius].
        const double ux = ex / length, uy = ey / length, oy = yc - p.y;
        double a0 = -std::numeric_limits<double>::infinity(), a1 = -a0;
        if (ux != 0) {
            const double e0 = (0 - oy * uy) / ux, e1 = (length - oy * uy) / ux;
            a0 = std::min(e0, e1);
            a1 = std::max(e0, e1);
        } else if (oy * uy < 0 || oy * uy > length) {
            a1 = a0;
        }
        double b0 = -std::numeric_limits<double>::infinity(), b1 = -b0;
        if (uy != 0) {
            const double e0 = (oy * ux - radius) / uy, e1 = (oy * ux + radius) / uy;
            b0 = std::min(e0, e1);
            b1 = std::max(e0, e1);
        } else if (std::abs(oy * ux) > radius) {
            b1 = b0;
        }
        const double from = p.x + std::max(a0, b0), to = p.x + std::min(a1, b1);
        if (from <= to) {
            lo = std::min(lo, from);
            hi = std::max(hi, to);
        }
    }
    return lo <= hi;
}

} // namespace maskdraw
