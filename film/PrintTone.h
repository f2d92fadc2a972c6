#pragma once
// The print or scan tone response: the table the print pass reads (shaped
// densities by grade offset and input sample), the tone-shift table of the
// brightness, shadows and highlights controls, and the output medium's tone
// facts the automatic print reuses.

#include "film/FilmPack.h"

#include <array>
#include <optional>
#include <vector>

// Neutral density <-> normalised lightness (1 least dense, 0 densest) of one
// stock under one light.
struct LightnessTable {
    float lo = 0;
    float hi = 0.001f;
    std::vector<float> forward;
    std::vector<float> inverse;

    float lightnessAt(float density) const;
    float densityAt(float lightness) const;
};

struct ToneInfo {
    float dmin = 0;
    float dmax = 0;
    float range = 0.001f;
    float rangeScale = 0;
    float mid = 0;
    LightnessTable lightness;
};

// The recipe's print controls, as the tone response reads them. Layer 0, 1, 2
// take the red, green, blue trims and the cyan, magenta, yellow colours.
struct PrintControls {
    double grade = 115;
    std::array<double, 3> gradeTrim{};
    double shadowGrade = 0;
    double highlightGrade = 0;
    std::array<double, 3> shadowCMY{};
    std::array<double, 3> highlightCMY{};
    double snap = 0;
    std::array<double, 3> snapTrim{};
    double toe = 0;
    double toeWidth = 0;
    std::array<double, 3> toeTrim{};
    double shoulder = 0;
    double shoulderWidth = 0;
    std::array<double, 3> shoulderTrim{};
    double brightness = 0;
    double shadows = 0;
    double highlights = 0;
    bool maskedGrade = false; // some enabled local mask carries a grade
};

struct PrintResponse {
    std::vector<float> table; // 17 slices x 512 samples x 4
    ToneInfo tone;
    float start = 0;
    float step = 0;
};

struct ToneShiftTable {
    float span = 0;
    std::vector<float> shifts;
    bool present = false;
};

constexpr int kToneSamples = 512;
constexpr int kToneSlices = 17;

LightnessTable lightnessTable(const FilmStock &stock, const FilmPack &pack, const QString &illuminant,
                              float lo, float hi, int n);
ToneInfo paperToneInfo(const FilmStock &paper, const FilmPack &pack);
ToneInfo filmToneInfo(const FilmStock &film, const FilmPack &pack);
float meanDensityAtGrade(const FilmStock &stock, float logE, float grade, float softest);
float shapeDensity(float density, const PrintControls &controls, const ToneInfo &tone, int layer,
                   float grade);
PrintResponse printResponse(const FilmStock &paper, const PrintControls &controls, float softest,
                            const FilmPack &pack);
PrintResponse scanResponse(const FilmStock &film, const PrintControls &controls, const FilmPack &pack);
float midBump(float x, float mid);
std::optional<std::vector<float>> lightnessCurve(double brightness, double shadows, double highlights,
                                                 float midLightness);
ToneShiftTable toneShiftTable(const ToneInfo &tone, const PrintControls &controls);
