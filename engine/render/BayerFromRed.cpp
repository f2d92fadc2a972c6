/*
 * Reshapes a Bayer mosaic for a remover that needs whole blocks starting on red, then undoes the
 * reshaping on its result. frameFromRed must run first: it fills the Cut that cutBack later uses
 * to find the old crop.
 */
#include "engine/render/BayerFromRed.h"

#include "ai/RawDenoise.h"

#include <algorithm>

namespace bayerframe {

bool frameFromRed(RawMosaic &mosaic, Cut &cut)
{
    const int w = mosaic.width, h = mosaic.height;
    const int left = mosaic.crop[0], top = mosaic.crop[1];
    const int cropWidth = mosaic.crop[2] > 0 ? mosaic.crop[2] : w - left;
    const int cropHeight = mosaic.crop[3] > 0 ? mosaic.crop[3] : h - top;
    int redColumn = 0, redRow = 0;
    // All checks come before the first write, so a refused mosaic stays as it was.
    if (mosaic.patternSize != 2 || w < 3 || h < 3 || left < 0 || top < 0 || cropWidth < 1 || cropHeight < 1 ||
        left + cropWidth > w || top + cropHeight > h ||
        mosaic.samples.size() < std::size_t(w) * std::size_t(h) ||
        !rawdenoise::bayerRedOffset(mosaic, redColumn, redRow))
        return false;

    // One photosite more on each side; a missing one repeats the photosite
    // two away, which has its colour.
    const int W = w + 2, H = h + 2;
    std::vector<std::uint16_t> grown(std::size_t(W) * std::size_t(H));
    // Moving by two keeps the colour: with a size of 6, index -1 reads 1 and index 6 reads 4.
    const auto inside = [](int v, int size) { return v < 0 ? v + 2 : v >= size ? v - 2 : v; };
    for (int y = 0; y < H; ++y) {
        const int sy = inside(y - 1, h);
        for (int x = 0; x < W; ++x)
            grown[std::size_t(y) * W + std::size_t(x)] =
                mosaic.samples[std::size_t(sy) * std::size_t(w) + std::size_t(inside(x - 1, w))];
    }
    mosaic.samples = std::move(grown);
    // Everything indexed by position moves by one photosite.
    const int pattern[2][2] = {{mosaic.pattern[0][0], mosaic.pattern[0][1]},
                               {mosaic.pattern[1][0], mosaic.pattern[1][1]}};
    const float black[2][2] = {{mosaic.black[0][0], mosaic.black[0][1]},
                               {mosaic.black[1][0], mosaic.black[1][1]}};
    // The old photosite (0, 0) now sits at (1, 1), so both tables shift diagonally by one to keep
    // each position's colour and black level.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            mosaic.pattern[r][c] = pattern[(r + 1) & 1][(c + 1) & 1];
            mosaic.black[r][c] = black[(r + 1) & 1][(c + 1) & 1];
        }
    mosaic.width = W;
    mosaic.height = H;
    // The red photosite at or before the crop's corner; whole blocks to
    // its far side.
    mosaic.crop[0] = left + 1 - redColumn;
    mosaic.crop[1] = top + 1 - redRow;
    // Adds the column gained on the left, then rounds up to even: a crop 5 wide with red one
    // column in becomes (5 + 1 + 1) & ~1 = 6. At most one photosite is gained on each side, which
    // the grown border supplies.
    mosaic.crop[2] = (cropWidth + redColumn + 1) & ~1;
    mosaic.crop[3] = (cropHeight + redRow + 1) & ~1;
    cut = {redColumn, redRow, cropWidth, cropHeight, mosaic.orientation};
    mosaic.orientation = 1;
    return true;
}

void cutBack(std::vector<float> &rgb, int &width, int &height, const Cut &cut)
{
    // A result that ends before the old crop's far side shortens the cut.
    const int w = std::min(cut.width, width - cut.left), h = std::min(cut.height, height - cut.top);
    std::vector<float> kept(std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0)) * 3);
    for (int y = 0; y < h; ++y) {
        const float *from = &rgb[(std::size_t(y + cut.top) * std::size_t(width) + std::size_t(cut.left)) * 3];
        std::copy(from, from + std::size_t(w) * 3, &kept[std::size_t(y) * std::size_t(w) * 3]);
    }
    rgb = std::move(kept);
    width = w;
    height = h;
    // Turning comes last because the cut's offsets are measured in the unturned picture.
    rawdenoise::applyOrientation(rgb, width, height, cut.orientation);
}

} // namespace bayerframe
