#pragma once
// Box mean of a float plane over a (2r + 1)^2 window clipped at the borders,
// by running sums: the cost does not grow with the radius.

#include <vector>

void boxBlur(std::vector<float> &plane, int width, int height, int radius);
