#pragma once
// Applying a preset to a picture's Look: a whole look, or only its parts.

#include "library/Preset.h"

namespace presets {

// The Look the picture gets. A whole-look preset keeps the picture's spots
// and the lens settings its file leaves out; a partial preset sets the keys
// of its parts from its file (missing ones back to their defaults) and keeps
// everything else.
Look applyPresetToLook(const Preset &preset, const Look &current);

} // namespace presets
