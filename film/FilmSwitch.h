#pragma once
// Switching a recipe to another film the way a user expects, and the
// effects chain's parameters from a look's bloom, glow and halation.

#include "film/EffectsParams.h"
#include "film/FilmPack.h"
#include "recipe/Recipe.h"

#include <optional>

EffectsParams effectsOf(const std::optional<GlowLook> &look, int longSide);
Recipe withFilmStock(const Recipe &r, const QString &id, FilmPack &pack);
// A whole look put on a picture takes the route that choosing its film gives:
// a slide film is read directly, never printed on colour paper, where it
// would come out inverted. Everything else stays as the look has it.
Recipe withChosenFilmRoute(const Recipe &r, FilmPack &pack);
