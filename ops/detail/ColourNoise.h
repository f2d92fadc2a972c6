#pragma once
// Colour noise reduction: a guided filter of the cube-root colour differences
// against the cube-root luminance at half resolution, regularised by the
// picture's noise model. Pictures have `stride` floats per pixel (R, G, B
// first; other channels untouched).

#include "ops/detail/Noise.h"
#include "platform/UnsetBuffer.h"

// The cube-root luminance of every pixel stays; the colour differences are
// smoothed over a window of colourNoiseRadius x max(1, radiusFactor).
void reduceColourNoise(float *pixels, int width, int height, int stride, const Noise &noise, float strength,
                       int radiusFactor);

// The same filter with a four times larger window on a copy, blended in where
// the noise of `weightNoise` is large beside the signal.
void reduceColourNoiseAdaptive(float *pixels, int width, int height, int stride, const Noise &filterNoise,
                               const Noise &weightNoise, float strength);

// reduceColourNoise with a radius factor of 1, then reduceColourNoiseAdaptive,
// with the same result, in fewer passes over the picture. Given `luminance`,
// the luminance of every pixel of the result is left there (width x height,
// as capture sharpening reads it), made while each row is in the cache.
void reduceColourNoiseBoth(float *pixels, int width, int height, int stride, const Noise &filterNoise,
                           const Noise &weightNoise, float strength,
                           unset::Buffer<float> *luminance = nullptr);
