#pragma once
// What the spot list's rows are made from: the selected index, then each
// spot's mode, whether it is a brush stroke and whether it is shown, as
// "0|heal01|clone11". The rows are rebuilt only when it changes.
#include "recipe/LocalEdits.h"

#include <QString>

#include <vector>

QString spotListSignature(int selected, const std::vector<Spot> &spots);
