#pragma once
// Image stages of the CPU road of the RAW decode. Values are linear, 1.0 the
// sensor's white after black subtraction, times the channel's white-balance
// gain.

#include "platform/Matrix3.h"
#include "raw/Float3.h"

#include <span>
#include <vector>

// Pictures are rows of pixels `stride` floats apart: 3 (red, green, blue) or 4
// (alpha follows; written as 1).
void demosaicMHC(std::span<const float> mosaic, int width, int height, const int pattern[2][2], float *out,
                 int stride);
void demosaicPattern(std::span<const float> mosaic, int width, int height, const int pattern[6][6],
                     int period, float *out, int stride);
// Measures the block colours of unclipped pixels, then rebuilds clipped ones;
// `then`, when given, is applied to every pixel in the same pass.
void reconstructHighlights(float *pixels, int width, int height, int stride, float3 gains, float3 neutral,
                           const Matrix3 *then = nullptr);
// Lanczos reduction to outputWidth x outputHeight, written into out.
void scaleDown(const float *pixels, int stride, int width, int height, int outputWidth, int outputHeight,
               double scale, float *out, int outStride);
void inpaintColouredGlow(float *pixels, int width, int height, int stride, float3 gains, float3 clip);
void smoothClippedColour(float *pixels, int width, int height, int stride, float3 gains, float3 clip,
                         bool spareColoured);
