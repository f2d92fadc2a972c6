#pragma once
// Turns a decoded camera scan of a colour negative into positive linear light,
// in place: densities above each channel's film base, mapped back to light
// with each channel's median density on mid grey 0.184, which also takes out
// the colour of the film's mask.

#include <span>

// rgba holds width x height pixels of four floats; filmBase is three floats
// (R, G, B) or null to measure it. Nothing happens to a vector that is too
// short. The alpha channel is never changed.
void invertNegativeScan(std::span<float> rgba, int width, int height, const float *filmBase = nullptr);
