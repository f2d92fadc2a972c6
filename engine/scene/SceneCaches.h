#pragma once
// What the CPU scene keeps between syncs: the four stage images and the keys
// they were made from, the inputs of the last sync, the tone maps of a drag,
// its timings and the counters of its phases.

#include "engine/scene/SceneKey.h"
#include "engine/scene/SceneOperations.h"
#include "platform/Matrix3.h"
#include "platform/UnsetBuffer.h"
#include "recipe/Recipe.h"

#include <QElapsedTimer>
#include <QSize>

#include <map>
#include <string>
#include <vector>

// Sharpening that does nothing: what a Film Edit recipe sharpens with.
Recipe::Sharpening sharpeningOff();

struct SceneCaches {
    // What the scene was last made from.
    struct LastSync {
        double dehaze = 0;
        double clarity = 0;
        double punch = 0;
        LocalContrast localContrast;
        double smartContrast = 0;
        double colorContrast = 0;
        MatrixRows<double> channelMixer{100, 0, 0, 0, 100, 0, 0, 0, 100};
        int infrared = 0;
        Recipe::SkinTone skinTone;
    } lastSync;
    SceneKey mendedKey;
    unset::Buffer<float> mended;
    bool lastInteractive = false;
    SceneKey rangedKey;
    unset::Buffer<float> ranged;
    // The ranged stage changed nothing: it is the source, kept without a copy.
    bool rangedIsSource = false;
    SceneKey keptKey;
    unset::Buffer<float> kept;
    unset::Buffer<float> scene;
    SceneKey effectedKey;
    unset::Buffer<float> effected;
    // The effected stage is clarity alone from its guide, made again from
    // the ranged stage when asked for instead of kept as a copy.
    bool effectedByClarity = false;
    // Clarity's guide of the ranged stage it was made from (the stage clarity
    // reads first), so that clarity moving alone redoes only its last step.
    SceneKey clarityGuideKey;
    sceneops::ClarityGuide clarityGuide;
    // What a drag of the effects reads of the ranged stage, kept for its next
    // step: the key value, the reduced copy with its luminance, and clarity's
    // guide of that copy.
    struct ReducedStage {
        SceneKey rangedKey; // the ranged stage it was made of
        int width = 0, height = 0;
        double key = 0;
        std::vector<float> small, before;
        sceneops::ClarityGuide clarity;
    } reducedStage;
    QElapsedTimer toneDragTimer;
    sceneops::ToneSource toneSource;
    std::vector<float> rangedLuminance;
    int keptGeneration = 0;
    int toneSourceGeneration = -1;
    int dragSourcesGeneration = -1;
    double lastSyncMs = 1e9;
    bool settlePending = false;
    ToneSettings lastDyn;
    sceneops::ToneMap dynMap;
    sceneops::ToneMap rangeDynMap;
    ToneSettings lastRange;
    Recipe::Sharpening lastSharpen = sharpeningOff();
    // The white-balance bridge of the latest sync, folded into the film
    // setup by the render; the identity when none applies.
    Matrix3 bridgeMatrix = identityMatrix();
    ColorMix lastColorMix;
    std::vector<Spot> lastSpots;
    Defringe lastDefringe;
    double lastVignetting = 0;
    // Counters of the scene's phases since construction (for tests and the
    // statistics line): how often each phase ran.
    std::map<std::string, int> phaseCounts;
    // The size of the picture last handed to the film renderer.
    QSize uploadedSize{-1, -1};

    // Forgets what the scene was made from, for another working picture. The
    // stage caches can match no other picture: their keys start afresh (an
    // empty key matches no picture). The pixels stay, so that the next sync
    // of a picture of the same size copies into them side by side.
    void reset();
};
