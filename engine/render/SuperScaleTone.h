#pragma once
// The reversible squeeze of open-ended linear values into the 0..1 sRGB
// range a super-resolution network was trained on: an exposure scale that
// puts the median at mid-grey, and a logarithmic shoulder that maps the
// brightest value to 1. toLinear undoes it exactly.

#include <span>

struct SuperScaleTone {
    float scale = 1;
    float knee = 0.6f;
    float peak = 1;
    float width = 1;
    float logSpan = 1;
    bool shoulder = false;

    // Fitted to RGBA pixels (width x height x 4 floats).
    static SuperScaleTone fit(std::span<const float> rgba, int width, int height);
    // One pixel's squeezed and sRGB-encoded values (out: 3 floats).
    void toNetwork(const float *rgb, float *out) const;
    // The inverse of toNetwork for one sRGB triple (out: 3 linear floats).
    void toLinear(const float *srgb, float *out) const;
};
