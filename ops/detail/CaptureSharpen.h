#pragma once
// Capture sharpening: Richardson-Lucy deconvolution of the luminance with a
// small Gaussian, limited to the range of each pixel's neighbours and applied
// as a gain on R, G and B where the local contrast stands above the noise.

#include "ops/detail/Noise.h"

#include <vector>

// Output = input convolved with the kernel along rows, then along columns;
// samples beyond the plane take the nearest edge sample's value.
void convolvePlane(const float *input, float *output, float *scratch, int width, int height,
                   const std::vector<float> &kernel);

// Sharpens a picture of `stride` floats per pixel (R, G, B first) in tiles
// with margins wide enough that the tiles join without seams.
void sharpenCapture(float *pixels, int width, int height, int stride, const Noise &noise, float sigma,
                    int iterations);
// The same with the picture's luminance (luminanceOf every pixel, width x
// height) already made by the pass before.
void sharpenCapture(float *pixels, int width, int height, int stride, const Noise &noise, float sigma,
                    int iterations, const float *luminance);
