#pragma once
// The built-in looks: each a recipe of the program's own controls, in the
// group it is listed under.

#include "library/Preset.h"

#include <vector>

namespace presetgen {

struct BuiltInLook {
    QString group; // the group folder, as the presets panel and menu label it
    presets::Preset preset;
};

std::vector<BuiltInLook> builtInLooks();

} // namespace presetgen
