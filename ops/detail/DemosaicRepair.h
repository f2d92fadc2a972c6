#pragma once
// Repairs of what demosaicing leaves behind, on pictures of `stride` floats
// per pixel (R, G, B first; other channels untouched).

#include "ops/detail/Noise.h"

// Pixels whose luminance is not above 0 take the channel-wise 5th smallest of
// their eight neighbours where those stand clearly above the noise; every
// pixel is judged on the picture as it was before the call.
void repairOvershoot(float *pixels, int width, int height, int stride, const Noise &noise);
// The same with the picture's luminance plane at hand (finiteLuminanceOf of
// every pixel): the pass then reads the plane, and the picture only around
// the few pixels it looks at.
void repairOvershoot(float *pixels, int width, int height, int stride, const Noise &noise,
                     const float *luminance);

// Red and blue become green plus the median differences to green of the 3 x 3
// window; green stays.
void suppressFalseColour(float *pixels, int width, int height, int stride);
