#pragma once
// Labels of undo-history steps, made by comparing the state before a step
// with the state after it.

#include "recipe/Look.h"
#include "recipe/Recipe.h"

#include <string>
#include <string_view>
#include <vector>

// The names of the edit parts that differ, in a fixed order; a label can
// repeat. darkroom picks the darkroom names of the print controls; bwFilm
// renames the coupler labels for a black-and-white stock.
std::vector<std::string> recipeChanges(const Recipe &before, const Recipe &after, bool darkroom, bool bwFilm);

// Every space-separated word starts upper-case, except the small words
// ("and", "of", "the", ...) after the first word.
std::string titleCase(std::string_view text);

// The one distinct label, or "Changes" for none or several.
std::string historyLabel(const std::vector<std::string> &labels);

// The labels of a change of a list or of the framing, from both states: the
// gradient added, deleted or changed ("Add Oval"), the geometry's change
// ("Turn", "Mirror", "Straighten" or "Crop"), and "Add NAME", "Delete NAME"
// or NAME for a list of COUNT elements.
std::string gradientChangeLabel(const std::vector<ExposureGradient> &before,
                                const std::vector<ExposureGradient> &after);
std::string geometryChangeLabel(const FrameGeometry &before, const FrameGeometry &after);
std::string countChangeLabel(size_t before, size_t after, const std::string &name);

std::string lookChangeLabel(const Look &before, const Look &after, bool darkroom, bool bwFilm);
