#pragma once
// The border and print frame around an export's print (linear RGBA floats).

#include "platform/UnsetBuffer.h"
#include "recipe/Recipe.h"

#include <QSize>

#include <vector>

namespace exportborder {

// Lays the print on a canvas grown by the border's insets (black or paper
// white) and, when the border names a registered frame, under the frame's
// picture in linear light. Nothing happens without a style or a frame.
void applyBorder(unset::Buffer<float> &print, QSize &size, const Recipe::Border &border);

} // namespace exportborder
