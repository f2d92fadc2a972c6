#pragma once
// The settings of the dynamic-range step as the scene compares and keys them.
// The members and their order are those of the tone operations' settings, to
// which the scene's operations hand them on.

#include <array>

struct ToneSettings {
    double amount = 0;
    double highlights = 0;
    double shadows = 0;
    double basicHighlights = 0;
    double basicShadows = 0;
    double highlightsIntensity = 0;
    double highlightsStrength = 0;
    bool pure = false;
    double highlightsRange = 0.5;
    double shadowsRange = 0.5;
    double exposureEV = 0;
    double contrastGain = 1.35;
    bool local = false;
    bool curveValid = false;
    std::array<float, 20> curve{};

    // Doubles and floats compared exactly: a NaN makes two records unequal.
    bool operator==(const ToneSettings &) const = default;

    // Any of the five tone amounts is non-zero.
    bool hasEffect() const
    {
        return amount != 0 || highlights != 0 || shadows != 0 || basicHighlights != 0 || basicShadows != 0;
    }
};
