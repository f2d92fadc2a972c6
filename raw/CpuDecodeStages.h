#pragma once
// Image stages of the CPU road of the RAW decode. Values are linear, 1.0 the
// sensor's white after black subtraction, times the channel's white-balance
// gain.

#include "raw/Float3.h"
#include "raw/Matrix3.h"

#include <vector>

void demosaicMHC(const std::vector<float> &mosaic, int width, int height, const int pattern[2][2],
                 std::vector<float3> &out);
void demosaicPattern(const std::vector<float> &mosaic, int width, int height, const int pattern[6][6],
                     int period, std::vector<float3> &out);
// Measures the block colours of unclipped pixels, then rebuilds clipped ones;
// `then`, when given, is applied to every pixel in the same pass.
void reconstructHighlights(std::vector<float3> &picture, int width, int height, float3 gains, float3 neutral,
                           const Matrix3 *then = nullptr);
std::vector<float3> scaleDown(const std::vector<float3> &picture, int width, int height, int outputWidth,
                              int outputHeight, double scale);
void inpaintColouredGlow(float *pixels, int width, int height, int stride, float3 gains, float3 clip);
void smoothClippedColour(float *pixels, int width, int height, int stride, float3 gains, float3 clip,
                         bool spareColoured);
