#pragma once
// Dynamic-range compression: the settings, the map measured once on the whole
// picture, and the operations that make and apply it.

#include "picture/FloatImage.h"
#include "platform/UnsetBuffer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace dynrange {

struct Settings {
    double amount = 0;
    double highlights = 0;
    double shadows = 0;
    double digitalHighlights = 0;
    double digitalShadows = 0;
    double highlightIntensity = 0;
    double highlightStrength = 0;
    bool pure = false;
    double highlightRange = 0.5;
    double shadowRange = 0.5;
    double exposureEV = 0;
    double curvePower = 1.35;
    std::uint8_t mode = 0; // 0 global, 1 local
    bool hasMatchedCurve = false;
    std::array<float, 19> matchedCurve{};
    float matchedCurveScale = 0;

    bool operator==(const Settings &) const = default;
};

// True when any of the five amounts is nonzero (NaN counts as nonzero): only
// then does the map change anything.
bool hasWork(const Settings &s);

struct Map {
    int width = 0;
    int height = 0;
    std::vector<float> slope;
    std::vector<float> intercept;
    float median = 0;
    float low = 0;
    float high = 0;
    std::vector<float> highlightWeightSlope;
    std::vector<float> highlightWeightIntercept;
    std::vector<float> shadowWeightSlope;
    std::vector<float> shadowWeightIntercept;
    bool local = false;
    float logOffset = 0;
    float chromaProtect = 0;
    std::vector<float> gainMin;
    std::vector<float> gainMax;
};

// What the fast path keeps of a picture between settings changes.
struct LocalSource {
    int width = 0;
    int height = 0;
    FloatPlane grid;
    unset::Buffer<float> meanLog;
    unset::Buffer<float> luminance;
};

// The map of a whole RGBA picture for the settings.
Map mapOf(const float *rgba, int width, int height, const Settings &settings);

// Applies the map to a window of W x H pixels at (x0, y0) of a picture of
// fullWidth x fullHeight (0, 0, 0, 0: the window is the whole picture).
void apply(const Settings &settings, const Map &map, float *rgba, int width, int height, int x0 = 0,
           int y0 = 0, int fullWidth = 0, int fullHeight = 0);

LocalSource localSourceOf(const float *rgba, int width, int height);
Map mapFromSource(const LocalSource &source, const Settings &settings);
void localGains(const Map &map, const LocalSource &source, std::vector<float> &gains);
// Applies a local map made from `source` to a window of W x H pixels at (x0,
// y0) of the picture the source was made from, whose luminance the window
// still has: the gains apply() gives, from the source's box means instead of
// the window's own.
void applyFromSource(const Map &map, const LocalSource &source, float *rgba, int width, int height,
                     int x0 = 0, int y0 = 0);

} // namespace dynrange
