#pragma once
// Shadow clean-up of a merged picture: a self-guided filter on the square
// root of luminance and a plain blur of the colour ratios, blended in fully in
// the deep shadows and not at all from luminance 1/16 up.

#include <vector>

namespace hdr {

// rgb: three floats per pixel, changed in place. amount is clamped to 0..1;
// 0 or a picture narrower or lower than 8 pixels leaves it as it is.
void reduceHdrShadowNoise(std::vector<float> &rgb, int width, int height, double amount);

} // namespace hdr
