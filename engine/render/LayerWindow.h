#pragma once
// A mask layer's own look acts only where its mask does: its weights made
// for the box of the print they reach, the choice to print that box alone,
// and the blend of the layer's print over the base inside the box, on the
// workers.

#include "platform/UnsetBuffer.h"

#include <QRect>
#include <QSize>

#include <vector>

namespace layerwindow {

// A mask's weights over a print: box.width() x box.height() values, row by
// row, for the pixels of `box`; every weight above 0 lies inside the box
// (empty when none does), every pixel outside it weighs 0.
struct Weights {
    QRect box;
    unset::Buffer<float> values;
    // The print they were made for; empty while they are not made.
    QSize print;
};

// The weights of a whole width x height plane cut to their acting box, the
// smallest box that holds every weight above 0 (taken as they are when that
// box is the whole plane; an empty box when no weight is above 0).
Weights cutToBox(unset::Buffer<float> &&whole, int width, int height);
Weights cutToBox(const std::vector<float> &whole, int width, int height);

// Whether a layer acting on `box` of a width x height print is printed in
// that box alone (with the reach of its look around it, as a tile is): when
// the box is at most half the print. A larger one is printed whole.
bool printedInBox(const QRect &box, int width, int height);

// Blends `layer`, the print of `layerBox` (layerBox.width() pixels a row),
// over the base print `composite` (width pixels a row) by the weights, whose
// box lies inside layerBox: R, G and B become base + (layer - base) x w where
// w > 0, w taken as 1 above 1; alpha and the pixels with w <= 0 stay as they
// are.
void blendInBox(unset::Buffer<float> &composite, const unset::Buffer<float> &layer, const QRect &layerBox,
                const Weights &weights, int width);
// blendInBox over rows [first, first + count) of the print alone, held in
// `rows` (row first at rows[0], each `width` pixels long): the same sums, so
// that a print blended as its rows are made equals one blended whole.
void blendRowsInBox(float *rows, int first, int count, const unset::Buffer<float> &layer,
                    const QRect &layerBox, const Weights &weights, int width);

} // namespace layerwindow
