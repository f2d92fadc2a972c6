#pragma once
// The JSON form of a Recipe, as edits files, presets and the video settings
// store it. Written sparingly (keys at their default are mostly left out)
// and read leniently (a key is taken only with the expected JSON type; a
// missing key means the default). Neither direction fails.

#include "recipe/Recipe.h"

#include <QJsonObject>
#include <string>
#include <vector>

QJsonObject recipeToJson(const Recipe &recipe);
// recipeToJson without the "masks" member, for a writer that writes the
// masks' text one mask at a time.
QJsonObject recipeToJsonWithoutMasks(const Recipe &recipe);
// A file may hold more than the editor makes: the reader keeps to the limits
// of RecipeLimits.h and RecipeBudgets.h, and adds a note for each limit that
// cut something to `cuts` when given.
Recipe recipeFromJson(const QJsonObject &object, std::vector<std::string> *cuts = nullptr);

// A new identifier for a mask or gradient: an upper-case UUID of 36
// characters without braces.
std::string newId();
