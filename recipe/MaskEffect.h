#pragma once
// Whether a local mask changes the picture at all, and whether its plane
// reads the picture or comes from its shape alone.

#include "recipe/LocalMask.h"

// True when the mask's own look changes nothing: its amounts are 0, its
// effects (if any) have no active bloom, glow or halation, its basic tone is
// the default, its curves are absent or straight and its edge clean-up is off.
bool isNeutral(const MaskLook &look);

namespace masks {

// A "highlights" layer acts when enabled with a recovery amount; any other
// mask when enabled and with stops, grade or a look that changes something.
bool isEffective(const LocalMask &mask);

// Whether the range narrows the mask by the picture's own values: a
// brightness range, or a colour range whose colour was picked (one not yet
// picked leaves the shape as it is).
bool rangeReadsPicture(const MaskRange &range);
// Whether the mask's plane reads the picture it is made for: an AI mask, or
// a range that reads it. Any other plane is its shape's alone, the same over
// any picture of that size.
bool readsPicture(const LocalMask &mask);

} // namespace masks
