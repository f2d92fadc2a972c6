#pragma once
// Plain 3×3 homography arithmetic for the geometry tests, worked here rather
// than taken from the code under test.

#include "ops/geometry/Perspective.h"
#include "platform/Matrix3.h"

#include <array>
#include <utility>

namespace testmaths {

// Where the matrix sends a point, after the homogeneous division.
inline std::pair<double, double> apply(const Matrix3Of<double> &m, double x, double y)
{
    const double z = at(m, 2, 0) * x + at(m, 2, 1) * y + at(m, 2, 2);
    return {(at(m, 0, 0) * x + at(m, 0, 1) * y + at(m, 0, 2)) / z,
            (at(m, 1, 0) * x + at(m, 1, 1) * y + at(m, 1, 2)) / z};
}

// The inverse through the adjugate, worked on the elements row by row.
inline Matrix3Of<double> invert(const Matrix3Of<double> &matrix)
{
    MatrixRows<double> m;
    for (int i = 0; i < 9; ++i)
        m[std::size_t(i)] = at(matrix, i / 3, i % 3);
    const MatrixRows<double> a{
        m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
        m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
        m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
    const double det = m[0] * a[0] + m[1] * a[3] + m[2] * a[6];
    MatrixRows<double> rows;
    for (std::size_t i = 0; i < 9; ++i)
        rows[i] = a[i] / det;
    return matrixFromRows<double>(rows);
}

} // namespace testmaths
