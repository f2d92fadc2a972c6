#pragma once
// Shrinks an export (RGBA floats) so that its long side equals a limit, with
// an area-average filter: each output pixel is the mean of what it covers.

#include "platform/UnsetBuffer.h"

#include <QSize>

#include <vector>

struct AreaWeights {
    int first = 0;              // first source index
    std::vector<float> weights; // weights of the source pixels from `first` on
};

// One record per output index; the weights of each add up to 1.
std::vector<AreaWeights> areaWeights(int sourceLength, int outputLength);

// Leaves buffer and size unchanged when the limit is 0 or less or not smaller
// than the long side: the resize never enlarges.
void resizeToLongSide(std::vector<float> &pixels, QSize &size, int longSide);
void resizeToLongSide(unset::Buffer<float> &pixels, QSize &size, int longSide);
