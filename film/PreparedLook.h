#pragma once
// What building a film setup returns: the setup, the recipe it was built
// from, and the print tone facts the automatic print measures against.

#include "film/FilmSetup.h"
#include "film/PrintTone.h"
#include "recipe/Recipe.h"

#include <array>

struct PreparedLook {
    FilmSetup setup;
    Recipe recipe;
    float exposureEv = 0;
    std::array<float, 3> printFilter{}; // the neutral filtration, before the recipe's shifts
    ToneInfo toneInfo;
};
