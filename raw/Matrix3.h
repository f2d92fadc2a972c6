#pragma once
// 3x3 colour matrices: nine floats held as three columns of three (the first
// three values are the first column), multiplying column vectors.

#include "raw/Float3.h"

#include <array>

using Matrix3 = std::array<float, 9>;

// Element at (row, column).
inline float &at(Matrix3 &m, int row, int column)
{
    return m[column * 3 + row];
}
inline float at(const Matrix3 &m, int row, int column)
{
    return m[column * 3 + row];
}

Matrix3 identityMatrix();
// Records keep their matrices as plain [row][column] arrays.
Matrix3 fromRows(const float (&rows)[3][3]);
void toRows(const Matrix3 &m, float (&rows)[3][3]);
// Nine values written row by row, as the matrix reads mathematically.
Matrix3 matrixFromRows(const std::array<double, 9> &rows);
Matrix3 diagonalMatrix(float3 d);
Matrix3 operator*(const Matrix3 &a, const Matrix3 &b);
float3 operator*(const Matrix3 &m, float3 v);
Matrix3 scaled(const Matrix3 &m, float s);
float determinant(const Matrix3 &m);
// Adjugate over determinant, in single precision. No guard: callers that take
// matrices from files check `isInvertible` first.
Matrix3 inverse(const Matrix3 &m);
// False for a determinant that is zero, tiny beside the matrix's own scale, or
// not finite, so that its inverse would give inf or NaN colours.
bool isInvertible(const Matrix3 &m);
