#pragma once
// The random looks of the Randomize commands: a film, a paper that suits it,
// and the print settings, drawn from one process-wide random source.

#include "film/FilmPack.h"
#include "recipe/Recipe.h"

#include <QStringList>

#include <cstdint>
#include <random>

namespace randomlook {

enum class Scope { Film = 0, FilmAndPaper = 1, Everything = 2 };

// The one random source of the process, seeded from the system's random
// device on first use.
std::mt19937 &source();
// Restarts the source from a known seed, so a sequence of draws can be
// repeated (tests, reproducible runs).
void seed(std::uint32_t value);

// The pack's films offered as films, except the recipe's own.
QStringList candidateFilms(const FilmPack &pack, const Recipe &current);

// The recipe with a film picked from the candidates (not empty) and, by
// scope, a paper and the print settings drawn as well.
Recipe draw(const Recipe &current, const QStringList &films, Scope scope, FilmPack &pack,
            std::mt19937 &random);

} // namespace randomlook
