#include "ops/colour/Calibration.h"

#include "ops/colour/Finite.h"
#include "platform/Matrix3.h"

#include <cmath>
#include <numbers>

namespace {

using Vec = std::array<float, 3>;

constexpr Matrix3 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Unit primary i turned by angle a about the grey axis (Rodrigues).
Vec turned(int i, double a)
{
    const double k = 1.0 / std::sqrt(3.0);
    const double c = std::cos(a), s = std::sin(a);
    Vec e{0, 0, 0};
    e[std::size_t(i)] = 1;
    // k x e_i: for red (0, k, -k), green (-k, 0, k), blue (k, -k, 0).
    Vec cross{0, 0, 0};
    cross[std::size_t((i + 1) % 3)] = float(k);
    cross[std::size_t((i + 2) % 3)] = float(-k);
    const double along = (1 - c) * k * k; // (1 - cos a) k (k . e_i)
    Vec out{};
    for (int j = 0; j < 3; ++j)
        out[std::size_t(j)] = float(c * e[std::size_t(j)] + s * cross[std::size_t(j)] + along);
    return out;
}

} // namespace

Matrix3 calibrationMatrix(const Calibration &cal)
{
    const double hue[3] = {cal.redHue, cal.greenHue, cal.blueHue};
    const double sat[3] = {cal.redSaturation, cal.greenSaturation, cal.blueSaturation};
    bool neutral = true;
    for (int i = 0; i < 3; ++i)
        neutral = neutral && clampedOrZero(hue[i], -100, 100) == 0 && clampedOrZero(sat[i], -100, 100) == 0;
    if (neutral)
        return identity;

    Vec p[3];
    for (int i = 0; i < 3; ++i) {
        const double angle = clampedOrZero(hue[i], -100, 100) / 100 * std::numbers::pi / 6;
        const float f = float(clampedOrZero(sat[i], -100, 100) / 100 + 1);
        const Vec r = turned(i, angle);
        for (int j = 0; j < 3; ++j)
            p[i][std::size_t(j)] = 1.0f / 3 + f * (r[std::size_t(j)] - 1.0f / 3);
    }

    // Scales s with s_r p_r + s_g p_g + s_b p_b = (1, 1, 1): A s = 1 where
    // column i of A is p_i; Cramer's rule in single precision.
    const auto det3 = [](const Vec &c0, const Vec &c1, const Vec &c2) {
        return c0[0] * (c1[1] * c2[2] - c1[2] * c2[1]) - c1[0] * (c0[1] * c2[2] - c0[2] * c2[1]) +
               c2[0] * (c0[1] * c1[2] - c0[2] * c1[1]);
    };
    const float det = det3(p[0], p[1], p[2]);
    if (!(std::isfinite(det) && det != 0.0f))
        return identity;
    const Vec one{1, 1, 1};
    const float s[3] = {det3(one, p[1], p[2]) / det, det3(p[0], one, p[2]) / det,
                        det3(p[0], p[1], one) / det};
    Matrix3 m{};
    for (int i = 0; i < 3; ++i) {
        if (!(s[i] > 0.0f) || !std::isfinite(s[i]))
            return identity;
        for (int j = 0; j < 3; ++j)
            m[std::size_t(i * 3 + j)] = s[i] * p[i][std::size_t(j)];
    }
    return m;
}
