#pragma once
// Sharpening of the luminance in a gamma-2.2 encoding: an unsharp mask with a
// soft-limited detail and an optional edge mask, and a high-pass layer
// blended back in Overlay or Soft Light. Each pixel's R, G and B are scaled
// by one factor, so only the luminance changes.

#include "recipe/Recipe.h"

#include <vector>

// Reads the record's amount and masking; radius in pixels of this picture.
void applySharpening(const Recipe::Sharpening &sharpening, double radius, float *rgba, int width, int height);
void applyHighPass(double amount, double radius, bool soft, float *rgba, int width, int height);
int sharpenMargin(double radius);
int highPassMargin(double radius);

// Normalised Gaussian taps of sigma s over -w..w, w = max(1, ceil(3 s)).
std::vector<float> gaussianTaps(double sigma);
// Separable blur with edge samples repeated beyond the plane.
void convolveSeparable(const std::vector<float> &in, std::vector<float> &out, int width, int rows,
                       const std::vector<float> &taps);
