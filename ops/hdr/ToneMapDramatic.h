#pragma once
// The dramatic merge look: a local tone mapper on log luminance with a fine
// and a coarse base; the coarse range is compressed toward 18 % grey, middle
// and fine detail and saturation are raised by the strength, and a shoulder
// above 0.8 keeps every value at or below 1.

#include "platform/UnsetBuffer.h"

#include <functional>
#include <vector>

namespace hdr {

// rgb: three floats per pixel, read only; strength clamped to 0..1. Reports
// progress 0.3, 0.6 and 1 when a callback is given. The result is written
// once, by the pool, into a fresh buffer; empty when the sizes do not fit.
unset::Buffer<float> toneMapDramatic(const std::vector<float> &rgb, int width, int height, double strength,
                                     const std::function<void(double)> &progress);

// The same look written over rgb itself, for a caller that is done with the
// merged picture: no second picture is made. rgb is emptied when the sizes
// do not fit.
void toneMapDramaticInPlace(std::vector<float> &rgb, int width, int height, double strength,
                            const std::function<void(double)> &progress);

} // namespace hdr
