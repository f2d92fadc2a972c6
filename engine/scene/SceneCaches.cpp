/*
 * Supplies the neutral sharpening and clears the keys, remembered inputs and derived maps, while
 * the stage buffers keep their pixels.
 */
#include "engine/scene/SceneCaches.h"

Recipe::Sharpening sharpeningOff()
{
    Recipe::Sharpening s;
    s.amount = 0;
    s.radius = 1.0;
    s.masking = 0;
    s.highPass = 0;
    s.highPassRadius = 4.0;
    s.highPassSoft = false;
    return s;
}

void SceneCaches::reset()
{
    lastSync = {};
    lastSync.dehaze = lastSync.clarity = lastSync.punch = lastSync.colorContrast = 0;
    lastDyn = {};
    lastRange = {};
    lastSharpen = sharpeningOff();
    dynMap = {};
    rangeDynMap = {};
    bridgeMatrix = identityMatrix();
    lastColorMix = {};
    lastSpots.clear();
    lastDefringe = {};
    mendedKey = {};
    rangedKey = {};
    rangedIsSource = false;
    effectedKey = {};
    effectedByClarity = false;
    clarityGuideKey = {};
    clarityGuide = {};
    reducedStage = {};
    keptKey = {};
    lastInteractive = false;
    // keptGeneration is not reset and starts at 0, so -1 marks both tone sources as stale and the
    // next tone drag makes them again.
    toneSourceGeneration = -1;
    dragSourcesGeneration = -1;
}
