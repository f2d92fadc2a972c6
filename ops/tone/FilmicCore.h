#pragma once
// The filmic rebuild's stages on raw buffers, shared by its two files; the
// public functions in Filmic.h wrap them.

#include "ops/tone/Buffer.h"
#include "ops/tone/Filmic.h"

namespace filmichl {

void blurInto(const float *source, float *destination, int width, int height, int step);
// Working planes of reconstructInto, four floats a pixel each; grown as
// needed, so that the calls of one rebuild share them.
struct ReconstructPlanes {
    tonebuffers::Buffer<float> smooth, next, detail;
};
void reconstructInto(const float *input, const float *mask, float *output, int width, int height,
                     bool ratioMode, float gamma, float beta, float delta, ReconstructPlanes &planes);
// The direct rebuild of width x height RGBA floats; the mask, when asked
// for, is written only when the call rebuilds.
bool rebuildInto(float *rgba, int width, int height, float white, const Settings &settings,
                 tonebuffers::Buffer<float> *maskOut, bool tint);

} // namespace filmichl
