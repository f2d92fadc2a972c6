#pragma once
// One decoded frame of an exposure bracket, as the merge works on it.

#include <vector>

namespace hdr {

struct HdrFrame {
    std::vector<float> rgb; // interleaved linear RGB, row-major, never negative
    int width = 0;
    int height = 0;
    double gain = 1; // brightness relative to the reference frame
    double ev = 0;   // log2(exposure time x ISO / f-number^2)
};

} // namespace hdr
