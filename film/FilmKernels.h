#pragma once
// Blur kernels of the film renderer and the effects chain: odd-length,
// centred, weights summing to 1. Computed on the CPU, uploaded as buffers.

#include <cstddef>
#include <vector>

// Separable Gaussian: point samples below sigma 1, pixel integrals above.
std::vector<float> gaussianKernel(float sigma);
// A kernel whose self-convolution is the correlation of Gaussian-blurred
// noise sampled by square pixels: filtering white noise once gives grain.
std::vector<double> grainKernel(double sigma);
float meanOf(const float *values, size_t count);
