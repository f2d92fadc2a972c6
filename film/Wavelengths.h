#pragma once

#include <cstddef>

// Every spectrum of the film pack is sampled at 81 wavelengths, 380 to 780 nm
// in steps of 5 nm.
constexpr std::size_t kWavelengths = 81;
