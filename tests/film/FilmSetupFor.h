#pragma once
// The film setup the renderer tests give a picture, as the program builds it.

#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/FilmSetup.h"
#include "film/FilmSwitch.h"

#include <algorithm>

namespace filmtest {

// RECIPE's setup for a WIDTH x HEIGHT picture named PICTURE, whose name seeds
// the grain; with EFFECTS also the recipe's glow effects at that size.
inline FilmSetup setupFor(FilmPack &pack, const Recipe &recipe, int width, int height, const char *picture,
                          bool effects = true)
{
    FilmSetup s = buildFilmSetup(pack, recipe, 0, width, height).setup;
    if (effects)
        s.effects = effectsOf(recipe.effects, std::max(width, height));
    s.grainSeedBase = fnv1a32(picture);
    s.grainSeed = fnv1a32(s.name.toUtf8()) ^ (s.grainSeedBase * 0x9E3779B9u);
    return s;
}

} // namespace filmtest
