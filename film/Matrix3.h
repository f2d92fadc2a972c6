#pragma once
// 3 x 3 matrices kept column by column (element [col * 3 + row]), the layout
// of FilmStock::rgbToXYZ and of the GPU blocks' matrix columns.

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace mat3 {

template <typename T> using M = std::array<T, 9>;
template <typename T> using V = std::array<T, 3>;

template <typename T> constexpr M<T> identity()
{
    return {1, 0, 0, 0, 1, 0, 0, 0, 1};
}

template <typename T> constexpr T at(const M<T> &m, int row, int col)
{
    return m[size_t(col * 3 + row)];
}

template <typename T> M<T> fromRows(const std::array<T, 9> &rows)
{
    M<T> m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[size_t(c * 3 + r)] = rows[size_t(r * 3 + c)];
    return m;
}

template <typename T> M<T> multiply(const M<T> &a, const M<T> &b)
{
    M<T> out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            T s = 0;
            for (int k = 0; k < 3; ++k)
                s += at(a, r, k) * at(b, k, c);
            out[size_t(c * 3 + r)] = s;
        }
    return out;
}

template <typename T> V<T> apply(const M<T> &m, const V<T> &v)
{
    V<T> out{};
    for (int r = 0; r < 3; ++r)
        out[size_t(r)] = at(m, r, 0) * v[0] + at(m, r, 1) * v[1] + at(m, r, 2) * v[2];
    return out;
}

template <typename T> T determinant(const M<T> &m)
{
    return at(m, 0, 0) * (at(m, 1, 1) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 1)) -
           at(m, 0, 1) * (at(m, 1, 0) * at(m, 2, 2) - at(m, 1, 2) * at(m, 2, 0)) +
           at(m, 0, 2) * (at(m, 1, 0) * at(m, 2, 1) - at(m, 1, 1) * at(m, 2, 0));
}

// The inverse, or the identity for a singular matrix.
template <typename T> M<T> inverse(const M<T> &m)
{
    const T det = determinant(m);
    if (det == 0 || !std::isfinite(det))
        return identity<T>();
    std::array<T, 9> rows{};
    const auto cof = [&](int r0, int c0, int r1, int c1) {
        return at(m, r0, c0) * at(m, r1, c1) - at(m, r0, c1) * at(m, r1, c0);
    };
    rows[0] = cof(1, 1, 2, 2) / det;
    rows[1] = -cof(0, 1, 2, 2) / det;
    rows[2] = cof(0, 1, 1, 2) / det;
    rows[3] = -cof(1, 0, 2, 2) / det;
    rows[4] = cof(0, 0, 2, 2) / det;
    rows[5] = -cof(0, 0, 1, 2) / det;
    rows[6] = cof(1, 0, 2, 1) / det;
    rows[7] = -cof(0, 0, 2, 1) / det;
    rows[8] = cof(0, 0, 1, 1) / det;
    return fromRows<T>(rows);
}

template <typename To, typename From> M<To> cast(const M<From> &m)
{
    M<To> out{};
    for (size_t i = 0; i < 9; ++i)
        out[i] = To(m[i]);
    return out;
}

} // namespace mat3

// A list value that may be missing: stock lists of the wrong length are
// dropped at load, so readers take 0 past the end instead of reading on.
inline float valueAt(const std::vector<float> &list, size_t i)
{
    return i < list.size() ? list[i] : 0.0f;
}
