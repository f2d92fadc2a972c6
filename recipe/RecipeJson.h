#pragma once
// The JSON form of a Recipe, as edits files, presets and the video settings
// store it. Written sparingly (keys at their default are mostly left out)
// and read leniently (a key is taken only with the expected JSON type; a
// missing key means the default). Neither direction fails.

#include "recipe/Recipe.h"

#include <QJsonObject>
#include <string>

QJsonObject recipeToJson(const Recipe &recipe);
Recipe recipeFromJson(const QJsonObject &object);

// A new identifier for a mask or gradient: an upper-case UUID of 36
// characters without braces.
std::string newId();
