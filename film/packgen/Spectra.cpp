/*
 * Makes spectra as lists of samples 5 nm apart from 380 nm up, and reduces them to XYZ. Simple
 * shapes such as bands and edges are combined sample by sample with the operators, while daylight
 * and blackbody compute lights scaled to 100 at 560 nm. Nothing is stored between calls; the basis
 * tables are constants.
 */
#include "Spectra.h"

#include <cmath>

namespace packgen {

namespace {

// A bell curve with its own width on each side of the peak. It is 1 at mu, where both halves meet,
// so the change of width makes no jump.
double lobe(double x, double mu, double below, double above)
{
    const double t = (x - mu) / (x < mu ? below : above);
    return std::exp(-0.5 * t * t);
}

// CIE S0, S1, S2 daylight basis functions at 10 nm from 380 to 780 nm.
constexpr double kS0[41] = {63.4,  65.8,  94.8,  104.8, 105.9, 96.8,  113.9, 125.6, 125.5, 121.3, 121.3,
                            113.5, 113.1, 110.8, 106.5, 108.8, 105.3, 104.4, 100.0, 96.0,  95.1,  89.1,
                            90.5,  90.3,  88.4,  84.0,  85.1,  81.9,  82.6,  84.9,  81.3,  71.9,  74.3,
                            76.4,  63.3,  71.7,  77.0,  65.2,  47.7,  68.6,  65.0};
constexpr double kS1[41] = {38.5,  35.0,  43.4,  46.3,  43.9,  37.1,  36.7,  35.9,  32.6,  27.9,  24.3,
                            20.1,  16.2,  13.2,  8.6,   6.1,   4.2,   1.9,   0.0,   -1.6,  -3.5,  -3.5,
                            -5.8,  -7.2,  -8.6,  -9.5,  -10.9, -10.7, -12.0, -14.0, -13.6, -12.0, -13.3,
                            -12.9, -10.6, -11.6, -12.2, -10.2, -7.8,  -11.2, -10.4};
constexpr double kS2[41] = {3.0,  1.2,  -1.1, -0.5, -0.7, -1.2, -2.6, -2.9, -2.8, -2.6, -2.6,
                            -1.8, -1.5, -1.3, -1.2, -1.0, -0.5, -0.3, 0.0,  0.2,  0.5,  2.1,
                            3.2,  4.1,  4.7,  5.1,  6.7,  7.3,  8.6,  9.8,  10.2, 8.3,  9.6,
                            8.5,  7.0,  7.6,  8.0,  6.7,  5.2,  7.4,  6.8};

// k may run from 0 to 80. At k = 3 (395 nm) kS0 gives the mean of 65.8 and 94.8, which is 80.3; k
// = 80 is even and reads only the last entry, so nothing past the table is touched.
double basisAt(const double (&table)[41], int k)
{
    // 5 nm samples between the 10 nm entries: the midpoint.
    if (k % 2 == 0)
        return table[k / 2];
    return 0.5 * (table[k / 2] + table[k / 2 + 1]);
}

Spectrum normalisedAt560(Spectrum s)
{
    // 560 nm is sample 36. The value there is the divisor, so it must not be 0.
    const double ref = s[size_t((560 - 380) / 5)];
    for (double &v : s)
        v *= 100.0 / ref;
    return s;
}

} // namespace

double wavelength(int k)
{
    return 380.0 + 5.0 * k;
}

Spectrum constant(double value)
{
    return Spectrum(kSamples, value);
}

Spectrum band(double centre, double sigma, double peak)
{
    Spectrum s(kSamples);
    for (int k = 0; k < kSamples; ++k) {
        const double t = (wavelength(k) - centre) / sigma;
        s[size_t(k)] = peak * std::exp(-0.5 * t * t);
    }
    return s;
}

// Gives 0.5 at the edge and rises towards 1 at longer wavelengths. A negative width turns the
// curve round, and a width of 0 is not allowed for.
Spectrum logistic(double edge, double width)
{
    Spectrum s(kSamples);
    for (int k = 0; k < kSamples; ++k)
        s[size_t(k)] = 1.0 / (1.0 + std::exp(-(wavelength(k) - edge) / width));
    return s;
}

// The result takes its length from a, so b must have at least as many samples; the product below
// follows the same rule.
Spectrum operator+(const Spectrum &a, const Spectrum &b)
{
    Spectrum s(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        s[i] = a[i] + b[i];
    return s;
}

Spectrum operator*(const Spectrum &a, const Spectrum &b)
{
    Spectrum s(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        s[i] = a[i] * b[i];
    return s;
}

Spectrum operator*(double f, const Spectrum &a)
{
    Spectrum s(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        s[i] = f * a[i];
    return s;
}

std::array<Spectrum, 3> colourMatching()
{
    std::array<Spectrum, 3> c{Spectrum(kSamples), Spectrum(kSamples), Spectrum(kSamples)};
    for (int k = 0; k < kSamples; ++k) {
        const double l = wavelength(k);
        // The third lobe is subtracted, to deepen the dip between the curve's blue and red peaks.
        c[0][size_t(k)] = 1.056 * lobe(l, 599.8, 37.9, 31.0) + 0.362 * lobe(l, 442.0, 16.0, 26.7) -
                          0.065 * lobe(l, 501.1, 20.4, 26.2);
        c[1][size_t(k)] = 0.821 * lobe(l, 568.8, 46.9, 40.5) + 0.286 * lobe(l, 530.9, 16.3, 31.1);
        c[2][size_t(k)] = 1.217 * lobe(l, 437.0, 11.8, 36.0) + 0.681 * lobe(l, 459.0, 26.0, 13.8);
    }
    return c;
}

Spectrum daylight(double cct)
{
    const double t = cct;
    // The chromaticity comes from one of two cubics in 1/T, split at 7000 K. For 6504 K the first
    // gives x of about 0.3127, and the next line y of about 0.3291.
    const double x = t <= 7000 ? -4.6070e9 / (t * t * t) + 2.9678e6 / (t * t) + 0.09911e3 / t + 0.244063
                               : -2.0064e9 / (t * t * t) + 1.9018e6 / (t * t) + 0.24748e3 / t + 0.237040;
    const double y = -3.0 * x * x + 2.870 * x - 0.275;
    const double m = 0.0241 + 0.2562 * x - 0.7341 * y;
    // m1 and m2 are the amounts of S1 and S2 that, added to S0, give a light of chromaticity (x,
    // y).
    const double m1 = (-1.3515 - 1.7703 * x + 5.9114 * y) / m;
    const double m2 = (0.0300 - 31.4424 * x + 30.0717 * y) / m;
    Spectrum s(kSamples);
    for (int k = 0; k < kSamples; ++k)
        s[size_t(k)] = basisAt(kS0, k) + m1 * basisAt(kS1, k) + m2 * basisAt(kS2, k);
    return normalisedAt560(s);
}

Spectrum blackbody(double kelvin)
{
    constexpr double c2 = 1.4388e-2; // m K
    Spectrum s(kSamples);
    for (int k = 0; k < kSamples; ++k) {
        // Wavelengths go from nanometres to metres to match the unit of c2.
        const double l = wavelength(k) * 1e-9;
        // Planck's law without its constant factor, which the scaling at 560 nm would cancel
        // anyway.
        s[size_t(k)] = 1.0 / (std::pow(l, 5) * (std::exp(c2 / (l * kelvin)) - 1.0));
    }
    return normalisedAt560(s);
}

// A plain sum with no step width or scale factor, so the result suits ratios, such as the division
// by Y in sharedOf, and not absolute levels. The light and the three curves must each hold
// kSamples values.
std::array<double, 3> xyzOf(const Spectrum &light, const std::array<Spectrum, 3> &cmfs)
{
    std::array<double, 3> xyz{};
    for (int k = 0; k < kSamples; ++k)
        for (int c = 0; c < 3; ++c)
            xyz[size_t(c)] += light[size_t(k)] * cmfs[size_t(c)][size_t(k)];
    return xyz;
}

// Row by row, so the element at row r and column c lands at index 3r + c.
std::vector<double> rowsOf(const Matrix3Of<double> &m)
{
    std::vector<double> values;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            values.push_back(at(m, r, c));
    return values;
}

} // namespace packgen
