#pragma once
// The shared functions of the noise model that the GPU decode needs: fitting
// a model to (signal, deviation) samples, scaling it, and the kernel sizes of
// colour noise reduction and capture sharpening derived from it.

#include "raw/standins/DetailStandIns.h"

#include <utility>
#include <vector>

// Variance against signal, fitted by weighted least squares over third-of-a-
// stop bins of at least 200 samples each; never a negative term; (0, 0) when
// no bin is usable. Samples whose signal is not positive or whose deviation is
// not finite are ignored.
Noise fitNoise(const std::vector<std::pair<float, float>> &samples);

// Both terms times g squared; the model itself when g is 1.
Noise scaled(const Noise &noise, float g);

// Radius of colour noise reduction: max(1, lround((s / 2 + 1 / 2) x long side x 2 / 6000)).
int colourNoiseRadius(int width, int height, float strength);

// 2n + 1 normalised Gaussian weights, n = max(1, ceil(3 sigma)).
std::vector<float> gaussianWeights(float sigma);
