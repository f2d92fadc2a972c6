#pragma once
// The one input of the effects chain (bloom, haze, glow, halation), for
// stills and video alike.

#include <array>
#include <cstdint>

struct EffectsParams {
    bool bloomOn = false;
    float bloomStrength = 0;
    float bloomSigma = 0;
    float bloomLow = 0;
    float bloomHigh = 1.0f;
    int32_t bloomMode = 0; // 0 lighten, 1 screen, 2 add
    float hazeAmount = 0;
    float hazeSigma = 0;
    bool glowOn = false;
    float glowStrength = 0;
    float glowSigma = 0;
    float glowThreshold = 0.5f;
    bool halationOn = false;
    float halationStrength = 0;
    float halationSigma = 0;
    float halationLow = 0;
    float halationHigh = 1.0f;
    std::array<float, 3> halationTint{1.0f, 0.3f, 0.05f};
    bool haloOnly = false;

    bool operator==(const EffectsParams &) const = default;
};

// A blur radius as a fraction of the picture's long side, for a 0..100 slider.
double effectRadius(double slider);
