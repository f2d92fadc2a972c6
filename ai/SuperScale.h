#pragma once
// Enlarging an sRGB picture by a whole-number scale with a super-resolution
// network, tile by tile.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace aitools {

// rgb: w x h x 3 values in 0..1; result: (scale w) x (scale h) x 3, written
// on success. The tile side must exceed twice the margin.
bool superScale(const std::string &modelPath, int tile, int scale, int margin, const std::vector<float> &rgb,
                int w, int h, std::vector<float> &result, const std::function<void(double)> &progress,
                const std::atomic<bool> *cancel, std::string *error);

} // namespace aitools
