#pragma once
// The RAW reading modes: named sets of demosaic, camera profile, highlight
// reconstruction and tone mapper that the Profile panel offers and new RAWs
// can open with. Widget-free, so the Document applies them too.

#include "recipe/Recipe.h"

#include <string>
#include <vector>

struct RawEngine {
    std::string id;
    std::string title;
    std::string demosaic;
    std::string profile;
    std::string highlights;
    std::string mapper;
    double exposure = 0; // EV offset the mode adds
    // -1 keeps the recipe's value.
    double sharpeningAmount = -1;
    double sharpeningRadius = -1;
    double purpleDefringe = -1;
};

// The modes in the order the choices list them.
const std::vector<RawEngine> &rawEngines();
// The mode of that id; null for any other text ("custom", "current").
const RawEngine *rawEngineNamed(const std::string &id);
// The first mode whose four reading settings the recipe holds; null when none.
const RawEngine *rawEngineOf(const Recipe &r);
// Switches the recipe to the mode, moving the exposure by the difference of
// the two modes' offsets and taking back the sharpening and fringe values the
// former mode set when the recipe still holds them unchanged.
void applyRawEngine(Recipe &r, const RawEngine &e);
