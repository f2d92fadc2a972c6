#pragma once
// The per-pixel passes the engine hands to the worker pool: the luminance gain
// of the dynamic-range step, the block mean and gain spreading of the quick
// local-contrast approximation, the mixed pass (haze removal and colour mixer
// row by row) and the scene pixel fetcher that heal spots and exports read
// pixels through. Images are RGBA floats, rows without gaps; every pass
// changes red, green and blue and leaves alpha.

#include "ops/colour/ColorMixer.h"
#include "ops/tone/Haze.h"
#include "platform/ScalarMaths.h"

#include <functional>
#include <vector>

namespace passes {

// Reads count RGBA pixels of row y from column x into out. No bounds checks.
using PixelFetch = std::function<void(int x, int y, int count, float *out)>;

// BT.2020 luminance.
inline float luminance(const float *p)
{
    return maths::luminance<float>(p[0], p[1], p[2]);
}

// Brings each pixel from luminance before[i] to asked[i]: gain asked / before
// clamped to 0.05..20, 1 for black pixels (before at most 1e-7).
void luminanceGainPass(float *rgba, std::size_t pixels, const float *before, const float *asked);

// The factor of the reduced copy for a w x h picture: lround(long side / 700), at least 2.
int reductionFactor(int w, int h);
// Means of f x f blocks into a w / f x h / f copy (each side at least 1);
// blocks that reach past a small picture's edge are clamped into it.
void blockMeanPass(const float *rgba, int w, int h, int f, float *reduced, int rw, int rh);
// Multiplies each pixel by the bilinear lookup of the rw x rh gain map.
void gainSpreadPass(float *rgba, int w, int h, int f, const float *gains, int rw, int rh);

// Haze removal (when estimate is set) then the colour mixer (when active)
// on each row, rows interleaved over the workers. Does nothing when neither applies.
void mixedPass(float *rgba, int w, int h, const tone::HazeEstimate *estimate, double amount,
               const ColorMixer *mixer);

// The fetcher over an image of the given width.
PixelFetch sceneFetcher(const float *rgba, int width);

} // namespace passes
