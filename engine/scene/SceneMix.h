#pragma once
// The context of the scene's per-row phase: haze removal and the colour mixer.

#include "engine/RenderEngine.h"

struct RenderEngine::SceneMix {
    sceneops::Haze haze;
    double amount = 0;
    sceneops::Mixer mixer;

    bool active() const { return !haze.empty() || mixer.active; }
};
