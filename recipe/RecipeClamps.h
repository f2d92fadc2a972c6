#pragma once
// Numbers a recipe file holds beyond what a control can set are brought back
// to the control's range when read (recipe/RecipeRanges.h, and the print
// controls' own specs): a hostile or broken file cannot push a control to a
// value no slider reaches (1e308 gives a one-colour picture). Lists are
// clamped element by element: curve points, colour bands, masks, strokes.

#include "recipe/Recipe.h"

void clampToControlRanges(Recipe &recipe);
