/*
 * Single-precision 3x3 arithmetic that reaches elements through at(), so the column storage order
 * stays in one place. The row conversions translate to and from that order, and inverse divides by
 * determinant unchecked, which is why isInvertible applies a test relative to the matrix's own
 * scale.
 */
#include "raw/Matrix3.h"

#include <cmath>

Matrix3 identityMatrix()
{
    return {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

Matrix3 fromRows(const float (&rows)[3][3])
{
    Matrix3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            at(m, r, c) = rows[r][c];
    return m;
}

void toRows(const Matrix3 &m, float (&rows)[3][3])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rows[r][c] = at(m, r, c);
}

Matrix3 matrixFromRows(const std::array<double, 9> &rows)
{
    Matrix3 m{};
    // Narrows to float and transposes: rows[5], row 1 column 2, lands in m[7].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            at(m, r, c) = float(rows[r * 3 + c]);
    return m;
}

Matrix3 diagonalMatrix(float3 d)
{
    return {d.r, 0, 0, 0, d.g, 0, 0, 0, d.b};
}

Matrix3 operator*(const Matrix3 &a, const Matrix3 &b)
{
    Matrix3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            at(m, r, c) = at(a, r, 0) * at(b, 0, c) + at(a, r, 1) * at(b, 1, c) + at(a, r, 2) * at(b, 2, c);
    return m;
}

float3 operator*(const Matrix3 &m, float3 v)
{
    return {at(m, 0, 0) * v.r + at(m, 0, 1) * v.g + at(m, 0, 2) * v.b,
            at(m, 1, 0) * v.r + at(m, 1, 1) * v.g + at(m, 1, 2) * v.b,
            at(m, 2, 0) * v.r + at(m, 2, 1) * v.g + at(m, 2, 2) * v.b};
}

Matrix3 scaled(const Matrix3 &m, float s)
{
    Matrix3 out = m;
    for (float &v : out)
        v *= s;
    return out;
}

float determinant(const Matrix3 &m)
{
    return at(m, 0, 0) * (at(m, 1, 1) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 1)) -
           at(m, 0, 1) * (at(m, 1, 0) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 0)) +
           at(m, 0, 2) * (at(m, 1, 0) * at(m, 2, 1) - at(m, 1, 1) * at(m, 2, 0));
}

Matrix3 inverse(const Matrix3 &m)
{
    const float det = determinant(m);
    Matrix3 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Cofactor of (c, r) gives the adjugate's (r, c).
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3;
            // Taking the indices cyclically builds the cofactor's sign in: for r = 0, c = 1 this
            // gives m21 * m02 - m22 * m01, already negated.
            const int c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            at(out, r, c) = (at(m, r1, c1) * at(m, r2, c2) - at(m, r1, c2) * at(m, r2, c1)) / det;
        }
    return out;
}

bool isInvertible(const Matrix3 &m)
{
    float largest = 0.0f;
    // A NaN must be caught here, since std::max would silently pass over it.
    for (float v : m) {
        if (!std::isfinite(v))
            return false;
        largest = std::max(largest, std::fabs(v));
    }
    // The determinant grows with the cube of the entries, so the limit does too: a diagonal of
    // 0.001 has determinant 1e-9 against a limit of 1e-18 and passes.
    const float det = determinant(m);
    return std::isfinite(det) && largest > 0.0f && std::fabs(det) > 1e-9f * largest * largest * largest;
}
