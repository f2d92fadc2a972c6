#pragma once
// The retouch spots of a recipe turned into pixels: heal (the source's texture
// with the target's local brightness and colour), clone (a plain copy) and
// remove (filled by an inpainting function), round or brushed, one spot after
// another in list order.

#include "ops/retouch/PixelFetcher.h"
#include "recipe/LocalEdits.h"

#include <functional>
#include <string>
#include <vector>

namespace retouch {

// Fills the hole of one square region: region and result hold width x height
// RGBA pixels (result comes zero-filled), hole is 1 where to fill. Returns
// false, with a reason when it can give one, when it did not fill.
using Inpainter = std::function<bool(const float *region, int width, int height, const float *hole,
                                     std::vector<float> &result, std::string *error)>;

// What the caller must know after a retouch: "remove" spots that were left
// unfilled (no inpainting available, or it failed). Their areas are untouched.
struct RetouchReport {
    int unfilledRemovals = 0;
    std::string reason; // the first unfilled spot's reason

    bool complete() const { return unfilledRemovals == 0; }
};

// The reason given for a "remove" spot when no inpainting function is passed.
inline constexpr const char *inpaintingMissing = "the inpainting is not available";

// Applies the spots to the window of tileW x tileH pixels at picture pixel
// (tileX, tileY) of a W x H picture; `out` holds the window (tileW pixels a
// row). Whole-picture callers pass 0, 0, W, H. The fetcher reads the picture
// (the very buffer written, for whole-picture callers). Only R, G and B are
// written. Spots with non-finite numbers are skipped, and radii and positions
// are bounded so that no spot works on much more than the picture.
RetouchReport applyRetouch(const std::vector<Spot> &spots, int W, int H, const PixelFetcher &fetch,
                           float *out, int tileX, int tileY, int tileW, int tileH,
                           const Inpainter &inpaint = {});

} // namespace retouch
