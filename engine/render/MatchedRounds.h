#pragma once
// The rounds that bring renders in the camera-matched modes nearer to the
// camera's JPEG: each measures the displayed frame against the fit and moves
// the hue corrections or the saturation factor, at most four times per key.

#include "engine/MatchedColour.h"
#include "ops/colour/MatchedCurve.h"
#include "recipe/Recipe.h"

#include <QImage>

#include <array>

namespace matchedrounds {

// No colour control of the recipe moves colours away from the fit.
bool colourUntouched(const Recipe &recipe);
// No tone control of the digital road moves lightness away from the fit.
bool toneUntouched(const Recipe &recipe);

// Whether a render of recipe may run a round at all (the state must exist too).
bool roundAllowed(const Recipe &recipe, bool cropping, bool clipping, bool overlay);

// One round on the displayed frame. hues: the key's per-hue state, null when
// it has none; matrix: the key's refinement matrix, replaced by a saturation
// round. aspect: the picture's width over its height. Returns true when
// another render should follow.
bool runRound(const Recipe &recipe, MatchedChroma &state, MatchedColor *hues, SaturationMatrix &matrix,
              const QImage &display, double aspect);

} // namespace matchedrounds
