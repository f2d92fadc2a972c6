#pragma once
// Plain 3×3 homography arithmetic for the geometry tests, worked here rather
// than taken from the code under test.

#include "engine/geometry/Perspective.h"

#include <utility>

namespace testmaths {

// Where the matrix sends a point, after the homogeneous division.
inline std::pair<double, double> apply(const geometry::Matrix3 &m, double x, double y)
{
    const double z = m[6] * x + m[7] * y + m[8];
    return {(m[0] * x + m[1] * y + m[2]) / z, (m[3] * x + m[4] * y + m[5]) / z};
}

// The inverse through the adjugate.
inline geometry::Matrix3 invert(const geometry::Matrix3 &m)
{
    const geometry::Matrix3 a{
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const double det = m[0] * a[0] + m[1] * a[3] + m[2] * a[6];
    geometry::Matrix3 r;
    for (int i = 0; i < 9; ++i)
        r[i] = a[i] / det;
    return r;
}

} // namespace testmaths
