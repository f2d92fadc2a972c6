#pragma once
// The named lights that film stocks give as their reference light: each has
// a colour temperature, and four of them a fixed temperature, tint and CIE
// white point.

#include <array>
#include <optional>
#include <string>

// The light's temperature in kelvin; 5503 for a name the table lacks.
double lightTemperature(const std::string &light);

struct FixedLight {
    float temperature = 0;
    float tint = 0;
    std::array<float, 2> xy{};
};

// "D50", "D55", "D65" and "BB3200"; none for any other name.
std::optional<FixedLight> fixedLight(const std::string &light);
