#pragma once
// What a stage image of the scene was computed from, and the matching rules
// of the four stages.

#include "engine/scene/ToneSettings.h"
#include "platform/Matrix3.h"
#include "recipe/DetailRecords.h"
#include "recipe/LocalEdits.h"
#include "recipe/Recipe.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct SceneKey {
    const float *sourcePixels = nullptr;
    std::size_t sourceFloats = 0;
    std::uint64_t sourceHash = 0;
    double vignetting = 0;
    std::vector<Spot> spots;
    Defringe defringe;
    ToneSettings tone;
    ToneSettings range;
    double smartContrast = 0;
    double clarity = 0;
    double punch = 0;
    double colorContrast = 0;
    LocalContrast localContrast;
    int infrared = 0;
    MatrixRows<double> channelMixer{};
    Recipe::SkinTone skinTone;
    Recipe::Sharpening sharpening;

    // Matching on fields 1 to 6 (mended), 1 to 9 (ranged), 1 to 11 and 13
    // (effected) or all (kept). A key without source pixels matches nothing.
    bool matchesMended(const SceneKey &other) const;
    bool matchesRanged(const SceneKey &other) const;
    bool matchesEffected(const SceneKey &other) const;
    bool matchesKept(const SceneKey &other) const;
    // Every field but the dynamic-range settings.
    bool matchesAllButTone(const SceneKey &other) const;
};

// Sampled hash of about 509 floats of the picture.
std::uint64_t sourceHash(const float *pixels, std::size_t floats);
