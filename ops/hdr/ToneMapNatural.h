#pragma once
// The natural merge look: exposure fusion of three to five synthetic
// exposures of the merged picture, weighted per pixel for being well exposed,
// colourful and detailed and blended through Laplacian pyramids, then brought
// back to the input's median brightness under a soft shoulder.

#include "picture/FloatImage.h"

#include <functional>
#include <vector>

namespace hdr {

// Level 0 is `base` (taken over); each next level is the 5-tap REDUCE of the
// one before, (w + 1) / 2 x (h + 1) / 2.
std::vector<FloatPlane> gaussianPyramid(FloatPlane base, int levels);

// The 5-tap EXPAND of a plane to width x height (at most twice its size).
FloatPlane expandLevel(const FloatPlane &plane, int width, int height);

// The synthetic exposures in stops for the 2nd and 99.7th percentiles of
// luminance, lo and hi.
std::vector<double> naturalExposures(double lo, double hi);

// The pyramid depth for a picture whose shorter side is `shorter`.
int naturalLevels(int shorter);

// rgb: three floats per pixel, read only. Reports progress up to 0.25 over the
// weight maps and up to 1 over the blends when a callback is given.
std::vector<float> toneMapNatural(const std::vector<float> &rgb, int width, int height,
                                  const std::function<void(double)> &progress);

} // namespace hdr
