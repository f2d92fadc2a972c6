#pragma once
// Luminance noise reduction: the cube root of the luminance is split into five
// a-trous wavelet levels, each detail shrunk against the noise expected at its
// level, and R, G, B rescaled by the change; colour ratios and A are kept.

// Pixels are RGBA floats; amount 0..100 (more counts as 100, 0 or less or a
// picture under 8 x 8 changes nothing).
void reduceLuminanceNoise(float *pixels, int width, int height, double amount);
