#pragma once
// The small edit the render benchmark makes after each sample, chosen by
// HALVEX_BENCH_SLIDER, stepping back and forth by the number of samples.

#include "recipe/Recipe.h"

#include <QString>

namespace automation {

struct BenchEdit {
    // true: set a custom white balance of temperature and tint; false: apply
    // the recipe (unchanged for a name the table does not know).
    bool whiteBalance = false;
    Recipe recipe;
    double temperature = 0;
    double tint = 0;
};

// The edit for a slider name after n samples, from the current recipe and
// the white balance in effect.
BenchEdit benchEdit(const Recipe &current, const QString &slider, int n, double temperature, double tint);

} // namespace automation
