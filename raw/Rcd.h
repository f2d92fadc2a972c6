#pragma once
// Ratio Corrected Demosaicing over 194 x 194 tiles stepping by 176.

// samples: width x height mosaic samples (any units; divided by scale, which
// must be at least every sample, and clamped below at 0). pattern2x2: colours of
// (0,0), (0,1), (1,0), (1,1). out: width x height pixels `stride` floats apart,
// 3 (red, green, blue) or 4 (alpha follows); every pixel but the 9-pixel ring
// along the edges gets its colour times scale (never below 0, never NaN) and,
// with 4, alpha 1. Sides of at least 19 are needed for anything to be written.
void demosaicRCD(const float *samples, float *out, int width, int height, const int pattern2x2[4],
                 float scale, int stride = 4);

// The 9-pixel ring that demosaicRCD leaves: each pixel keeps its own sample for
// its colour and takes the means of the other colours over its 3x3 window (cut
// off at the edges; 0 for a colour the window lacks). Alpha 1 where stride is 4.
void fillDemosaicRing(const float *samples, float *out, int width, int height, const int pattern2x2[4],
                      int stride = 4);
