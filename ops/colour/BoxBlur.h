#pragma once
// Box mean of a float plane over a (2r + 1)^2 window clipped at the borders,
// by running sums in double precision: the cost does not grow with the
// radius. Rows are split over the worker pool for the horizontal pass and
// columns for the vertical one; every mean depends on its own row or column
// alone, so any split gives the same bits.

#include <cstddef>
#include <vector>

// In place; allocates no second plane.
void boxBlur(std::vector<float> &plane, int width, int height, int radius);
void boxBlur(float *plane, int width, int height, int radius);
// Out of place on the calling thread alone, for planes a worker owns; across
// is a scratch plane of the same size. radius 0 copies.
void boxMean(const float *in, float *across, float *out, int width, int rows, int radius);
// The same over the worker pool (rows, then columns), with the same bits:
// for one plane too tall to leave to one worker.
void boxMeanOnPool(const float *in, float *across, float *out, int width, int rows, int radius);
