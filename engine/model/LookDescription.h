#pragma once
// The software text and the description of the look that exported files carry:
// which film, camera filter and print or scan a recipe stands for, or that it
// was developed digitally.

#include "recipe/Recipe.h"

#include <QString>

#include <utility>

class FilmPack;

// (software text, description). Never throws for a missing stock, filter or scanner.
std::pair<QString, QString> lookDescription(const Recipe &recipe, FilmPack &pack, const QString &version);

// The version named in the files the engine writes.
inline constexpr const char *kHalvexVersion = "0.11.8";
