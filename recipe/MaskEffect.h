#pragma once
// Whether a local mask changes the picture at all.

#include "recipe/LocalMask.h"

// True when the mask's own look changes nothing: its amounts are 0, its
// effects (if any) have no active bloom, glow or halation, its basic tone is
// the default, its curves are absent or straight and its edge clean-up is off.
bool isNeutral(const MaskLook &look);

namespace masks {

// A "highlights" layer acts when enabled with a recovery amount; any other
// mask when enabled and with stops, grade or a look that changes something.
bool isEffective(const LocalMask &mask);

} // namespace masks
