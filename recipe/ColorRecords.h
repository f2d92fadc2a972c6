#pragma once
// Colour records of a recipe (and of a mask's own look): the colour mixer,
// colour grading and camera calibration.

#include <array>

// Hue, saturation and luminance shifts of the eight colour bands:
// red, orange, yellow, green, aqua, blue, purple, magenta.
struct ColorMix {
    std::array<double, 8> hue{};
    std::array<double, 8> saturation{};
    std::array<double, 8> luminance{};

    bool operator==(const ColorMix &) const = default;
};

struct GradeWheel {
    double hue = 0;        // degrees, 0..360
    double saturation = 0; // 0..100
    double luminance = 0;  // -100..100

    bool operator==(const GradeWheel &) const = default;
};

struct ColorGrade {
    GradeWheel shadows;
    GradeWheel midtones;
    GradeWheel highlights;
    double balance = 0;
    double blending = 50;

    bool operator==(const ColorGrade &) const = default;
};

struct Calibration {
    double redHue = 0;
    double redSaturation = 0;
    double greenHue = 0;
    double greenSaturation = 0;
    double blueHue = 0;
    double blueSaturation = 0;
    double shadowsTint = 0;

    bool operator==(const Calibration &) const = default;
};
