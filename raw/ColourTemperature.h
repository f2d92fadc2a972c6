#pragma once
// Colour temperature and tint <-> CIE 1931 chromaticity, through Robertson's
// isotemperature lines in the CIE 1960 (u, v) plane. Tint is a signed distance
// from the Planckian locus in 1/3000 of a (u, v) unit, positive towards green.

#include <array>

using Chromaticity = std::array<float, 2>; // x, y

Chromaticity xyFromTemperature(double kelvin, double tint);
// Always writes both out-values; the temperature stays within 1666.7..100000 K.
void temperatureFromXy(Chromaticity xy, double *kelvin, double *tint);
