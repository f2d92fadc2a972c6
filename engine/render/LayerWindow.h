#pragma once
// A mask layer's own look acts only where its mask does: the box of the
// print its weights reach, the choice to print that box alone, and the
// blend of the layer's print over the base inside the box, on the workers.

#include "platform/UnsetBuffer.h"

#include <QRect>

#include <vector>

namespace layerwindow {

// The smallest box of a width x height plane of weights that holds every
// weight above 0; empty when none is.
QRect actingBox(const std::vector<float> &weights, int width, int height);

// Whether a layer acting on `box` of a width x height print is printed in
// that box alone (with the reach of its look around it, as a tile is): when
// the box is at most half the print. A larger one is printed whole.
bool printedInBox(const QRect &box, int width, int height);

// Blends `layer`, the print of `box` (box.width() pixels a row), over the
// base print `composite` (width pixels a row) by the weights: R, G and B
// become base + (layer - base) x w where w > 0, w taken as 1 above 1; alpha
// and the pixels with w <= 0 stay as they are.
void blendInBox(unset::Buffer<float> &composite, const unset::Buffer<float> &layer, const QRect &box,
                const std::vector<float> &weights, int width);

} // namespace layerwindow
