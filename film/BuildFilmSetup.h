#pragma once
// Turns a recipe, the film pack and a picture size into everything the film
// renderer needs: Film Edit's print or scan road, or RAW Edit's digital road.
// Pure apart from the pack's stock and table caches; throws on failure and
// never returns a partial result.

#include "film/FilmPack.h"
#include "film/PreparedLook.h"
#include "film/PrintTone.h"
#include "recipe/Recipe.h"

PreparedLook buildFilmSetup(FilmPack &pack, const Recipe &recipe, float exposureEv, int width, int height);

// The recipe's print controls as the tone response reads them.
PrintControls printControlsOf(const Recipe &recipe);
// The push or pull offset in stops that the resolve step leaves in a recipe.
double negativeExposureOffsetOf(const Recipe &recipe);
