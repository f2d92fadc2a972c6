#pragma once
// The Color panel's kelvin readout beside the enlarger's yellow filter.
#include <QString>

#include <optional>

// About what the filter at this shown Temperature amounts to as a RAW white
// balance: the picture's kelvin moved by the filter's mireds. Empty without
// a temperature.
QString filterKelvinText(std::optional<double> kelvin, double miredScale, double shownTemperature);
