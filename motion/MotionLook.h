#pragma once
// The video editor's look: a recipe, the effects laid on the finished frame
// and how log footage is read in.

#include "recipe/GlowLook.h"
#include "recipe/Recipe.h"

#include <optional>

struct MotionLook {
    Recipe recipe;
    GlowLook effects;
    // Log input
    int levels = 0;
    int matrix = 0;
    std::optional<int> format;

    bool operator==(const MotionLook &) const = default;
};
