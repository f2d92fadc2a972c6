#pragma once
// Bounds the recipe reader keeps to. Edits files, presets and recipe files
// given on the command line are outside input: these limits keep a hostile
// or broken file from feeding huge lists or far-away coordinates to the
// rasteriser, the healing and the render engine. Each lies far beyond what
// the editor itself makes; elements past a limit are dropped on reading.
// Where a user can keep adding until one is reached (spots, masks, strokes),
// the window refuses the edit past it (budgetsPassed, RecipeBudgets.h), so
// nothing the window made is dropped when it is read again.

namespace recipelimits {

inline constexpr int maxMasks = 512;
inline constexpr int maxMaskPoints = 10'000;  // shape points and labels of one mask
inline constexpr int maxStrokes = 10'000;     // strokes of one mask
inline constexpr int maxPathPoints = 100'000; // points of one stroke or one spot path
inline constexpr int maxGradients = 64;       // the editor adds at most eight
inline constexpr int maxSpots = 10'000;
inline constexpr int maxTextList = 1'000;    // panelsOff entries, HDR merge sources
inline constexpr int maxCurvePoints = 1'000; // points of one tone curve; the editor adds a few
// Characters of one text value (a name, a profile's or LUT's path): a longer
// one is not read, and the field keeps its default.
inline constexpr int maxTextLength = 32 * 1024;

// Normalised positions (mask, stroke, gradient and spot points) are kept
// inside this generous box around the picture (0..1).
inline constexpr double coordinateLimit = 10;

// Brush radius as the editor's brush size allows, a fraction of the shorter side.
inline constexpr double minBrushRadius = 0.003;
inline constexpr double maxBrushRadius = 0.4;
// Spot radius as the editor's spot size allows, a fraction of the longer side.
inline constexpr double minSpotRadius = 0.001;
inline constexpr double maxSpotRadius = 0.15;

} // namespace recipelimits
