#pragma once
// Colour science for tests that compare rendered colours with measured ones,
// written from the published definitions and never from the program's own
// colour code: CIELAB, the Bradford adaptation, the BT.2020 and sRGB
// encodings, and the CIEDE2000 difference (Sharma, Wu and Dalal 2005).

#include "platform/Matrix3.h"

#include <array>
#include <cmath>
#include <numbers>

namespace cie {

using Vec3 = std::array<double, 3>;
using Mat3 = MatrixRows<double>; // row by row

struct Lab {
    double L = 0, a = 0, b = 0;
};

// Reference whites, Y = 1: D50 as ICC profiles use it, D65 from x 0.3127, y 0.3290.
inline constexpr Vec3 kD50{0.96422, 1.0, 0.82521};
inline constexpr Vec3 kD65{0.95047, 1.0, 1.08883};

// ITU-R BT.2020 (D65 white): CIE XYZ to linear RGB.
inline constexpr Mat3 kBt2020FromXyz{1.7166512, -0.3556708, -0.2533663, -0.6666844, 1.6164812,
                                     0.0157685, 0.0176399,  -0.0427706, 0.9421031};
// IEC 61966-2-1 sRGB (D65 white): linear RGB to CIE XYZ.
inline constexpr Mat3 kXyzFromSrgb{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                   0.0721750, 0.0193339, 0.1191920, 0.9503041};
// Bradford's cone response matrix (Lam 1985).
inline constexpr Mat3 kBradfordCones{0.8951, 0.2664, -0.1614, -0.7502, 1.7135,
                                     0.0367, 0.0389, -0.0685, 1.0296};

inline Vec3 apply(const Mat3 &m, const Vec3 &v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

inline Mat3 multiply(const Mat3 &a, const Mat3 &b)
{
    Mat3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}

inline Mat3 inverse(const Mat3 &m)
{
    const double c00 = m[4] * m[8] - m[5] * m[7], c01 = m[5] * m[6] - m[3] * m[8],
                 c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    return {c00 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
            c01 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            c02 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
}

// XYZ seen under the white `from` to the corresponding XYZ under `to`.
inline Mat3 bradford(const Vec3 &from, const Vec3 &to)
{
    const Vec3 a = apply(kBradfordCones, from), b = apply(kBradfordCones, to);
    const Mat3 scale{b[0] / a[0], 0, 0, 0, b[1] / a[1], 0, 0, 0, b[2] / a[2]};
    return multiply(inverse(kBradfordCones), multiply(scale, kBradfordCones));
}

inline Vec3 xyzOf(const Lab &lab, const Vec3 &white)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    const double fy = (lab.L + 16) / 116, fx = fy + lab.a / 500, fz = fy - lab.b / 200;
    const auto f = [&](double t) { return t * t * t > e ? t * t * t : (116 * t - 16) / k; };
    const double yr = lab.L > k * e ? fy * fy * fy : lab.L / k;
    return {f(fx) * white[0], yr * white[1], f(fz) * white[2]};
}

inline Lab labOf(const Vec3 &xyz, const Vec3 &white)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    const auto f = [&](double t) { return t > e ? std::cbrt(t) : (k * t + 16) / 116; };
    const double fx = f(xyz[0] / white[0]), fy = f(xyz[1] / white[1]), fz = f(xyz[2] / white[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// The sRGB transfer function, encoded value (0..1) to linear.
inline double srgbToLinear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline double chroma(const Lab &c)
{
    return std::hypot(c.a, c.b);
}

// Hue angle in degrees, 0..360.
inline double hue(const Lab &c)
{
    const double h = std::atan2(c.b, c.a) * 180 / std::numbers::pi;
    return h < 0 ? h + 360 : h;
}

// The smaller angle between two hues, 0..180 degrees.
inline double hueDistance(double h1, double h2)
{
    const double d = std::fabs(h1 - h2);
    return d > 180 ? 360 - d : d;
}

inline double deltaE2000(const Lab &x, const Lab &y)
{
    constexpr double deg = std::numbers::pi / 180;
    const auto pow7 = [](double v) { return v * v * v * v * v * v * v; };
    const double cBar = (chroma(x) + chroma(y)) / 2;
    const double g = 0.5 * (1 - std::sqrt(pow7(cBar) / (pow7(cBar) + pow7(25.0))));
    const Lab p1{x.L, (1 + g) * x.a, x.b}, p2{y.L, (1 + g) * y.a, y.b};
    const double c1 = chroma(p1), c2 = chroma(p2);
    const double h1 = c1 == 0 ? 0 : hue(p1), h2 = c2 == 0 ? 0 : hue(p2);

    double dh = 0;
    if (c1 * c2 != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dL = p2.L - p1.L, dC = c2 - c1;
    const double dH = 2 * std::sqrt(c1 * c2) * std::sin(dh / 2 * deg);

    const double lBar = (p1.L + p2.L) / 2, cBarP = (c1 + c2) / 2;
    double hBar = h1 + h2;
    if (c1 * c2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hBar = (h1 + h2) / 2;
        else
            hBar = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos((hBar - 30) * deg) + 0.24 * std::cos(2 * hBar * deg) +
                     0.32 * std::cos((3 * hBar + 6) * deg) - 0.20 * std::cos((4 * hBar - 63) * deg);
    const double dTheta = 30 * std::exp(-std::pow((hBar - 275) / 25, 2));
    const double rC = 2 * std::sqrt(pow7(cBarP) / (pow7(cBarP) + pow7(25.0)));
    const double sL = 1 + 0.015 * (lBar - 50) * (lBar - 50) / std::sqrt(20 + (lBar - 50) * (lBar - 50));
    const double sC = 1 + 0.045 * cBarP, sH = 1 + 0.015 * cBarP * t;
    const double rT = -std::sin(2 * dTheta * deg) * rC;
    const double l = dL / sL, c = dC / sC, h = dH / sH;
    return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

} // namespace cie
