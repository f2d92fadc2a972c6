#pragma once
// The named groups of recipe settings that a preset can hold or a paste can
// carry, each standing for a list of the recipe's top-level JSON keys.

#include <QString>
#include <QStringList>

#include <vector>

struct RecipePart {
    QString id;
    QString title;
    QString description;
    QStringList keys; // empty for "whiteBalance", which lives outside the recipe
};

// The 18 parts in their fixed order; built on first use.
const std::vector<RecipePart> &recipeParts();
