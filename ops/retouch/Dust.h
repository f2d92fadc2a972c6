#pragma once
// Find Dust: small, compact blobs that stand out from their smoothed
// surroundings on smooth ground, ranked by strength and made into heal spots.

#include "recipe/LocalEdits.h"

#include <vector>

namespace retouch {

// One speck, in pixels of the picture searched.
struct DustCandidate {
    double x = 0; // centroid
    double y = 0;
    double strength = 0; // sum of |detail| over its pixels
    int area = 0;
    int width = 0;
    int height = 0;
};

// The specks of W x H RGBA pixels in the order found; dark ones only when
// darkOnly. Sensitivity is clamped to 0..100.
std::vector<DustCandidate> findDustCandidates(const float *pixels, int W, int H, double sensitivity,
                                              bool darkOnly);

} // namespace retouch

namespace heal {

// At most `limit` heal spots, strongest first: the full picture's specks and,
// for pictures of at least 480 x 480, the dark ones of a quarter-size copy.
std::vector<Spot> findDust(const float *pixels, int W, int H, double sensitivity, int limit,
                           bool withSources);

} // namespace heal
