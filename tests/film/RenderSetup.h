#pragma once
// The setup a render of a test picture uses: what the film setup builder
// makes of a recipe, plus what the engine's look preparation adds (the
// effects for the picture's size, and the grain seeds of the picture's name).

#include "film/BuildFilmSetup.h"
#include "film/FilmPack.h"
#include "film/FilmSwitch.h"

#include <algorithm>

namespace filmtest {

inline FilmSetup renderSetup(FilmPack &pack, const Recipe &recipe, int width, int height,
                             const QByteArray &picture)
{
    FilmSetup s = buildFilmSetup(pack, recipe, 0, width, height).setup;
    s.effects = effectsOf(recipe.effects, std::max(width, height));
    s.grainSeedBase = fnv1a32(picture);
    s.grainSeed = fnv1a32(s.name.toUtf8()) ^ (s.grainSeedBase * 0x9E3779B9u);
    return s;
}

} // namespace filmtest
