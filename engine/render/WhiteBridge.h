#pragma once
// The white-balance bridge in the film setup: while the decode of a new white
// balance is pending, the picture already loaded is shown through a white
// shift on the GPU, so a temperature or tint drag costs no more than an
// exposure drag. The shift acts on the working RGB before anything else
// reads the colour: before the digital road's colour matrix and before the
// film's exposure matrix.

#include "film/FilmSetup.h"
#include "platform/Matrix3.h"

#include <string>

namespace whitebridge {

// Folds bridge into the setup. On the digital road the colour matrix becomes
// the bridge, or the refinement after the bridge when refined (the matched
// fit's refinement matrix, which the setup holds then); on the film road the
// exposure matrix reads the bridged colour.
void fold(FilmSetup &setup, const Matrix3 &bridge, bool refined);

// fold for a setup prepared for a recipe with this tone mapper: refined when
// the camera-matched fit put its refinement in (rtmatched2 and rtmatched3 on
// a matched tone mode). The identity folds nothing. Every render of the
// screen (the picture, the zoomed detail, the loupe) folds its bridge so.
void foldPrepared(FilmSetup &setup, const Matrix3 &bridge, const std::string &toneMapper);

} // namespace whitebridge
