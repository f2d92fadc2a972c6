#pragma once
// The geometry edits of the crop tools that the shared crop maths lacks:
// quarter turns, mirroring, levelling by a drawn line and placing a found
// crop. Sizes are pixels of the oriented picture (after the quarter turns).

#include "recipe/FrameGeometry.h"
#include "recipe/PointD.h"

namespace geomedit {

// A quarter turn to the right (clockwise) or to the left; the crop, the
// portrait choice, the custom proportions and the perspective turn along.
void turn(FrameGeometry &g, bool right);

// Mirror left to right (horizontal) or top to bottom.
void flip(FrameGeometry &g, bool horizontal);

// Straightens so the line from a to b (fractions of the shown picture) runs
// level or upright, whichever it is nearer to; a line of 2 pixels or less
// changes nothing.
void level(FrameGeometry &g, PointD a, PointD b, PointD size);

// Crops to a rectangle found on the picture in its own orientation
// (fractions), fitted inside the straightened frame; the aspect becomes Free.
void placeFoundCrop(FrameGeometry &g, const NormalizedRect &found, PointD size);

// Whether any geometry applies: false exactly for the plain geometry.
bool applies(const FrameGeometry &g);

} // namespace geomedit
