#pragma once
// Fitting a frame to a picture, and the insets a frame and a border style
// add around it.

#include "film/frames/PrintFrame.h"
#include "recipe/Recipe.h"

// The frame scaled so its window has the window's aspect and lies inside the
// picture, the picture centred on it; turned when the window's orientation
// differs from the picture's. The empty placement for an empty window or size.
FramePlacement fitFrame(const PrintFrame &frame, int width, int height);

// The insets of the border's registered frame; zeros when it names none.
Insets frameInsets(const Recipe::Border &border, int width, int height);

// The frame's insets plus those of the border style (thin, gallery, square).
Insets borderInsets(const Recipe::Border &border, int width, int height);
