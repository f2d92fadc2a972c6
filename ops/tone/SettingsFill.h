#pragma once
// The dynamic-range settings records that a render makes from a recipe.

#include "ops/tone/DynRange.h"

#include <optional>

struct Recipe;

namespace dynrange {

// The main settings: the Dynamic Range panel, and in RAW Edit the digital
// highlight and shadow controls in the local mode. The matched camera curve
// is the caller's to add (see wantsMatchedCurve).
Settings mainSettings(const Recipe &recipe);
// The film recover pass, made only in Film Edit with a nonzero filmRecover.
std::optional<Settings> filmRecoverSettings(const Recipe &recipe);
// True when the main settings should carry the picture's matched camera tone
// curve (when the caller holds a valid one).
bool wantsMatchedCurve(const Settings &settings, const Recipe &recipe);

} // namespace dynrange
