#pragma once
// Separable filters in place on a float plane, over the (2r + 1)-square window
// clipped at the plane's borders: first along rows, then along columns.

#include <vector>

// Mean over the clipped window, by running sums in doubles.
void planeBoxMean(std::vector<float> &plane, int width, int height, int radius);

// Maximum (or minimum) over the clipped window.
void planeMinMax(std::vector<float> &plane, int width, int height, int radius, bool maximum);
