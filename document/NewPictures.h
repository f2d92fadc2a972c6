#pragma once
// The pieces of the new-picture defaults that need no Document: the mode
// texts, the fresh film recipe and the file kinds.

#include "recipe/Recipe.h"

#include <QString>

#include <string>

namespace newpictures {

// "raw" 1, "film" 2, "preset" 3, anything else 0 ("last").
int modeFromText(const QString &text);
QString modeText(int mode);       // "raw", "film", "preset", else "last"
QString labModeText(int labMode); // "film", "preset", else "last"

// A default Recipe that keeps only the base's film, paper, scan, output and
// lens settings, with the given grade.
Recipe freshFilmRecipe(const Recipe &base, double grade);

// jpg, jpeg, png, tif, tiff, webp, heic, heif (any case); anything else is a RAW.
bool isPlainImageSuffix(const QString &path);

// The RAW reading modes new RAWs may be set to.
bool isRawReadingMode(const std::string &id);

// "pure" and "pure2" exactly.
bool isPureRawEngine(const std::string &toneMapper);

} // namespace newpictures
