#pragma once
// Spectral building blocks of the generated pack, on its grid of 81 samples
// from 380 to 780 nm in 5 nm steps. Everything is computed from published
// formulas, never copied from measured stock data.

#include "platform/Matrix3.h"

#include <array>
#include <vector>

namespace packgen {

constexpr int kSamples = 81;
using Spectrum = std::vector<double>;

double wavelength(int k);
Spectrum constant(double value);
// A Gaussian band with its peak value at centre.
Spectrum band(double centre, double sigma, double peak = 1.0);
// A smooth step from 0 below edge to 1 above it (negative width: reversed).
Spectrum logistic(double edge, double width);
Spectrum operator+(const Spectrum &a, const Spectrum &b);
Spectrum operator*(const Spectrum &a, const Spectrum &b);
Spectrum operator*(double s, const Spectrum &a);
// The spectrum products above hide the matrix ones of the global namespace.
using ::operator*;

// CIE 1931 observer from the multi-lobe piecewise Gaussian fit of Wyman,
// Sloan and Shirley (2013): x-bar, y-bar, z-bar per sample.
std::array<Spectrum, 3> colourMatching();
// CIE daylight of a correlated colour temperature from its S0, S1, S2
// basis, normalised to 100 at 560 nm.
Spectrum daylight(double cct);
// Planck's law, normalised to 100 at 560 nm.
Spectrum blackbody(double kelvin);

std::array<double, 3> xyzOf(const Spectrum &light, const std::array<Spectrum, 3> &cmfs);

// The nine values row by row, as the pack's files list matrices.
std::vector<double> rowsOf(const Matrix3Of<double> &m);

} // namespace packgen
