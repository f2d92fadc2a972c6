#pragma once

#include "platform/ScalarMaths.h"
// The picture arithmetic around AI noise removal: bringing a denoised
// picture's tones back to the plain decode's, blending it in at a strength,
// removing lone outliers, and shrinking to a long side. RGBA floats.

#include "platform/UnsetBuffer.h"

#include <span>

namespace denoiseblend {

// Rec.2020 luminance.
inline float luminance(const float *rgb)
{
    return maths::luminance<float>(rgb[0], rgb[1], rgb[2]);
}

// Shifts d's colours, band by band of its brightness, to the plain decode
// p's means, so the model's tone and colour drift is undone (32 bands; a
// band of fewer than 200 pixels takes the nearest band above).
void matchBands(std::span<float> d, std::span<const float> p);

// Blends the denoised picture d into p (same size) at level 0..100: colour
// moves to d twice as fast as the level, luminance detail within three noise
// sigmas of d is taken as noise, larger differences keep their excess.
void blend(std::span<float> p, std::span<const float> d, int level);

// Replaces the colour of a pixel far brighter or darker than all eight
// neighbours (by factor) with the upper-median neighbour's. The border and
// pictures under 3 pixels wide or high are left alone; alpha is kept.
void suppressImpulses(float *rgba, int width, int height, float factor);

// Box-averages an RGBA picture so its longer side is longSide (no change
// when longSide is 0 or not smaller). Returns the new size.
void shrinkToLongSide(unset::Buffer<float> &rgba, int &width, int &height, int longSide);

} // namespace denoiseblend
