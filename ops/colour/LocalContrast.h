#pragma once
// The local contrast core: log luminance split into a smooth base and detail
// by a self-guided filter, the detail cored below the picture's own noise
// level, weighted by a brightness band around the key value, and applied as
// a soft-limited exposure change to R, G and B alike.

#include "ops/colour/Plane.h"

#include <vector>

struct LocalContrastPass {
    int radius = 1;        // box radius of the guided filter, pixels
    float epsilon = 0.1f;  // regularisation, squared log2 units
    float innerEv = 2.5f;  // half width of the band with the full effect
    float outerEv = 6.0f;  // half width beyond which the effect is zero
    float limitEv = 1.0f;  // soft limit of the exposure change
    float centerEv = 0.0f; // band centre relative to the key value
    bool fineCoring = false;
};

// The key value: median log2 luminance (log2(Y + 0.002)) of at most about
// 40000 evenly spaced pixels; log2(0.18) for an empty picture.
double medianLogLuminance(const float *rgba, int width, int height);
// What a pass works out from the picture alone, before its gain: per pixel
// the detail of the guided filter, cored below the noise and weighted by the
// brightness band around the key value. Only the gain and the soft limit are
// left to apply.
struct LocalContrastGuide {
    int width = 0, height = 0;
    LocalContrastPass pass; // the pass that made it; its soft limit plays no part
    float keyEv = 0;
    Plane weighted;
    // Made by a pass of this radius, epsilon and band, for this key value, on
    // a picture of this size.
    bool fits(const LocalContrastPass &pass, int width, int height, double key) const;
};

// One pass in place. key is the whole picture's key value, which a tile or a
// reduced copy shares. With keep, the pass also leaves its guide there.
void localContrastCore(const LocalContrastPass &pass, float gain, float *rgba, int width, int height,
                       double key, LocalContrastGuide *keep = nullptr);
// The same pass from the guide that localContrastCore kept of the picture at
// `from`, written to `to` (the same picture, or one of its size apart from
// it): the same result, without the filter work. False, with nothing
// written, when the guide does not fit the pass and size or the gain does
// nothing.
bool localContrastFromGuide(const LocalContrastGuide &guide, const LocalContrastPass &pass, float gain,
                            const float *from, float *to, int width, int height, double key);
// Box mean over [x - r, x + r] x [y - r, y + r] clipped to the plane.
void boxMeanPlane(const std::vector<float> &in, std::vector<float> &out, int width, int rows, int radius);
