#pragma once
// Oklab from linear BT.2020 RGB and back: the published transform with its
// first matrix composed with the change of primaries.

#include <vector>

// Negative channels count as 0, and so do infinite or not-a-number ones.
void rec2020ToOklab(float r, float g, float b, float &L, float &a, float &bb);
// No clamping: callers that write pictures clamp each channel to at least 0.
void oklabToRec2020(float L, float a, float bb, float &r, float &g, float &b);
// Oklab planes of an RGBA picture (width x height).
void toOklabPlanes(const float *rgba, int width, int height, std::vector<float> &L, std::vector<float> &a,
                   std::vector<float> &b);
