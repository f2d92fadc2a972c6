#pragma once
// Numbers a recipe file holds beyond what a control can set are brought back
// to the control's range when read: a hostile or broken file cannot push the
// print controls to values no slider reaches (1e308 gives a one-colour print).

#include "recipe/Recipe.h"

void clampToControlRanges(Recipe &recipe);
