#pragma once
// The Bayer noise remover works in 2 x 2 blocks that start on a red
// photosite: a crop that starts on green or blue would lose its first column
// or row, and an odd crop its last. The mosaic is grown by one photosite on
// every side (each new one a copy of the nearest of its colour) and its crop
// moved to start on red and to hold the old crop whole; the remover's result
// is then cut back to the old crop.

#include "picture/RawMosaic.h"

#include <vector>

namespace bayerframe {

// Where the old crop lies in the remover's result, before orientation.
struct Cut {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int orientation = 1; // the mosaic's, for the result once cut
};

// Grows `mosaic` in place and sets its orientation to 1; false (the mosaic
// unchanged) for a mosaic that is no 2 x 2 Bayer pattern or whose crop lies
// outside its samples.
bool frameFromRed(RawMosaic &mosaic, Cut &cut);

// rgb (3 floats a pixel, width x height) cut to `cut` and turned by its
// orientation; width and height follow.
void cutBack(std::vector<float> &rgb, int &width, int &height, const Cut &cut);

} // namespace bayerframe
