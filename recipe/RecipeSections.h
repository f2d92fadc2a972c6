#pragma once
// The recipe sections that the develop panel can switch off, and the
// recipe that is rendered with the switched-off sections neutralised.

#include "recipe/Recipe.h"

#include <string>
#include <string_view>
#include <vector>

struct RecipeSection {
    std::string name;            // the panel's title, UTF-8, compared byte for byte
    void (*switchOff)(Recipe &); // sets the values under which the section does nothing
};

// The 25 sections in their fixed order; built on first use.
const std::vector<RecipeSection> &recipeSections();

// Exact match with a section's name (case, spaces and punctuation count).
bool isRecipeSection(std::string_view name);

// A copy with panelsOff emptied and every listed section switched off.
Recipe effectiveRecipe(const Recipe &recipe);
