#pragma once
// The whole edit state of one still picture: its recipe, the white balance
// (not part of the recipe) and the saved state of its other edit mode.

#include "recipe/Recipe.h"

#include <QByteArray>

struct Look {
    Recipe recipe;
    int whiteBalance = 0;            // mode 0..7
    double customTemperature = 5500; // kelvin, for the Custom mode
    double customTint = 0;
    QByteArray otherMode; // the other mode's Look as compact JSON; never nests

    bool operator==(const Look &) const = default;
};
