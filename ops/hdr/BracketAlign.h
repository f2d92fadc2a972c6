#pragma once
// Grey previews of bracket frames and the whole-pixel shift of a frame against
// the reference: a coarse search on pyramids of median threshold bitmaps, then
// a refinement on a full-resolution central patch.
//
// A shift (dx, dy) means that the frame's pixel at (x + dx, y + dy) shows what
// the reference shows at (x, y).

#include "ops/hdr/HdrFrame.h"

#include <cstdint>
#include <vector>

namespace hdr {

struct ThresholdBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bits;  // 1 above the median
    std::vector<std::uint8_t> valid; // 1 further than 4/255 from the median
};

// The frame's luminance reduced by the integer factor ceil(longer side /
// target) (1 below 2), as block means; blocks are clipped to the picture, so
// a side shorter than the factor still gives one preview row or column.
std::vector<float> hdrPreview(const HdrFrame &frame, int target, int &width, int &height);

// Half size (at least 1 x 1), an odd last row or column repeated.
std::vector<float> halveGrey(const std::vector<float> &grey, int width, int height, int &newWidth,
                             int &newHeight);

ThresholdBitmap makeThresholdBitmap(const std::vector<float> &grey, int width, int height);

// Mismatched valid pixels of the frame bitmap moved by (sx, sy) against the
// reference bitmap, over their overlap.
std::uint64_t bitmapMismatch(const ThresholdBitmap &reference, const ThresholdBitmap &frame, int sx, int sy);

// The frame preview's shift against the reference preview (same size), in
// preview pixels. The centre of each level's 3 x 3 candidates is scored
// first and only a strictly better score moves it, so a frame without
// usable detail stays at (0, 0).
void findFrameShift(const std::vector<float> &referencePreview, const std::vector<float> &framePreview,
                    int width, int height, int &dx, int &dy);

// Moves (dx, dy) by at most `window` each way to the best match of a central
// patch of at most 1600 x 1600 full-resolution pixels; unchanged when the
// picture cannot hold a 64-pixel patch.
void refineFrameShift(const HdrFrame &reference, const HdrFrame &frame, int &dx, int &dy, int window);

} // namespace hdr
