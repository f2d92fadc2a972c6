#pragma once
// A recipe from an edits file may hold non-finite numbers. The engine works
// from a copy in which each such number takes its default, so that no NaN or
// infinity reaches the GPU, spreads through the scene or defeats the caches
// (a NaN equals nothing, so a stage keyed by it would never be reused).

#include "recipe/Recipe.h"

Recipe withFiniteValues(const Recipe &recipe);
