#pragma once
// 3x3 matrices of the colour maths, kept column by column: element (row,
// column) is m[column * 3 + row], the layout of the GPU blocks' matrix
// columns. They multiply column vectors of any three values indexed by []
// (std::array, the decode's float3). Values written row by row, as a matrix
// reads on paper, go through matrixFromRows.
//
// MatrixRows holds nine values of a 3x3 table row by row: element (row,
// column) is rows[row * 3 + column]. It is the stored form of the files' and
// the recipe's matrices (DNG ColorMatrix tags, the channel mixer) and of the
// few tables whose maths walks them by rows; it is never multiplied as a
// Matrix3.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

template <typename T> using Matrix3Of = std::array<T, 9>;
using Matrix3 = Matrix3Of<float>;
using Matrix3d = Matrix3Of<double>;
template <typename T> using MatrixRows = std::array<T, 9>;

// Element at (row, column).
template <typename T> constexpr T &at(Matrix3Of<T> &m, int row, int column)
{
    return m[std::size_t(column * 3 + row)];
}
template <typename T> constexpr T at(const Matrix3Of<T> &m, int row, int column)
{
    return m[std::size_t(column * 3 + row)];
}

template <typename T = float> constexpr Matrix3Of<T> identityMatrix()
{
    return {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

template <typename T> constexpr Matrix3Of<T> diagonalMatrix(T d0, T d1, T d2)
{
    return {d0, 0, 0, 0, d1, 0, 0, 0, d2};
}

// Nine values written row by row.
template <typename T = float, typename From = double>
constexpr Matrix3Of<T> matrixFromRows(const MatrixRows<From> &rows)
{
    Matrix3Of<T> m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            at(m, r, c) = T(rows[std::size_t(r * 3 + c)]);
    return m;
}

template <typename To, typename From> Matrix3Of<To> castMatrix(const Matrix3Of<From> &m)
{
    Matrix3Of<To> out{};
    for (std::size_t i = 0; i < 9; ++i)
        out[i] = To(m[i]);
    return out;
}

template <typename T> Matrix3Of<T> operator*(const Matrix3Of<T> &a, const Matrix3Of<T> &b)
{
    Matrix3Of<T> m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            at(m, r, c) = at(a, r, 0) * at(b, 0, c) + at(a, r, 1) * at(b, 1, c) + at(a, r, 2) * at(b, 2, c);
    return m;
}

// The matrix times a column vector.
template <typename T, typename V>
requires(!std::is_same_v<V, Matrix3Of<T>>) && requires(V v)
{
    v[2] = T(v[0]);
}
V operator*(const Matrix3Of<T> &m, const V &v)
{
    V out{};
    for (int r = 0; r < 3; ++r)
        out[r] = at(m, r, 0) * v[0] + at(m, r, 1) * v[1] + at(m, r, 2) * v[2];
    return out;
}

template <typename T> Matrix3Of<T> scaled(const Matrix3Of<T> &m, std::type_identity_t<T> s)
{
    Matrix3Of<T> out = m;
    for (T &v : out)
        v *= s;
    return out;
}

template <typename T> T determinant(const Matrix3Of<T> &m)
{
    return at(m, 0, 0) * (at(m, 1, 1) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 1)) -
           at(m, 0, 1) * (at(m, 1, 0) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 0)) +
           at(m, 0, 2) * (at(m, 1, 0) * at(m, 2, 1) - at(m, 1, 1) * at(m, 2, 0));
}

// Adjugate over determinant; the identity for a determinant that is zero or
// not finite. Matrices from files that may be nearly singular are checked
// with isInvertible first.
template <typename T> Matrix3Of<T> inverse(const Matrix3Of<T> &m)
{
    const T det = determinant(m);
    if (det == 0 || !std::isfinite(det))
        return identityMatrix<T>();
    const auto cofactor = [&](int r0, int c0, int r1, int c1) {
        return at(m, r0, c0) * at(m, r1, c1) - at(m, r0, c1) * at(m, r1, c0);
    };
    Matrix3Of<T> out{};
    at(out, 0, 0) = cofactor(1, 1, 2, 2) / det;
    at(out, 0, 1) = -cofactor(0, 1, 2, 2) / det;
    at(out, 0, 2) = cofactor(0, 1, 1, 2) / det;
    at(out, 1, 0) = -cofactor(1, 0, 2, 2) / det;
    at(out, 1, 1) = cofactor(0, 0, 2, 2) / det;
    at(out, 1, 2) = -cofactor(0, 0, 1, 2) / det;
    at(out, 2, 0) = cofactor(1, 0, 2, 1) / det;
    at(out, 2, 1) = -cofactor(0, 0, 2, 1) / det;
    at(out, 2, 2) = cofactor(0, 0, 1, 1) / det;
    return out;
}

// False for a determinant that is zero, tiny beside the matrix's own scale, or
// not finite, so that its inverse would give inf or NaN colours.
template <typename T> bool isInvertible(const Matrix3Of<T> &m)
{
    T largest = 0;
    for (T v : m) {
        if (!std::isfinite(v))
            return false;
        largest = std::max(largest, std::fabs(v));
    }
    const T det = determinant(m);
    return std::isfinite(det) && largest > 0 && std::fabs(det) > T(1e-9) * largest * largest * largest;
}
