#include "ai/SuperScale.h"

#include "ai/ErrorOut.h"
#include "ai/Session.h"
#include "ai/TiledRun.h"
#include "ai/Tiling.h"

#include <algorithm>
#include <stdexcept>

namespace aitools {

namespace {

} // namespace

bool superScale(const std::string &modelPath, int tile, int scale, int margin, const std::vector<float> &rgb,
                int w, int h, std::vector<float> &result, const std::function<void(double)> &progress,
                const std::atomic<bool> *cancel, std::string *error)
{
    std::lock_guard lock(aiMutex);
    // A tile no larger than its two margins would never advance.
    if (tile - 2 * margin <= 0 || scale < 1 || margin < 0) {
        setError(error, "the Super Scale tile of " + std::to_string(tile) +
                            " pixels is too small for its margin of " + std::to_string(margin));
        return false;
    }
    if (w <= 0 || h <= 0 || rgb.size() != size_t(w) * h * 3) {
        setError(error, "the picture to enlarge has no pixels or the wrong size");
        return false;
    }
    Session *model = session(modelPath, error, {}, true);
    if (!model)
        return false;
    const int step = tile - 2 * margin;
    const TileGrid grid{w,
                        h,
                        tile,
                        margin,
                        scale,
                        3,
                        tileAxis(w, tile, margin, superScaleTileCount(w, step)),
                        tileAxis(h, tile, margin, superScaleTileCount(h, step)),
                        edgeRamp(scale * tile, scale, margin, 0.02f)};
    TileSums sums;
    try {
        const auto gather = [&](size_t at, int c) { return std::clamp(rgb[at * 3 + size_t(c)], 0.0f, 1.0f); };
        if (!runTiles(*model, grid, gather, true, sums, progress, cancel))
            return false;
    } catch (const ShortTileOutput &e) {
        setError(error, "the network gave " + std::to_string(e.count) + " values");
        return false;
    } catch (const std::exception &e) {
        setError(error, e.what());
        return false;
    }
    const size_t pixels = size_t(scale * w) * size_t(scale * h);
    std::vector<float> &colour = sums.colour;
    const std::vector<float> &weight = sums.weight;
    for (size_t p = 0; p < pixels; ++p) {
        const float wt = weight[p];
        for (int c = 0; c < 3; ++c)
            colour[p * 3 + c] = wt > 0 ? colour[p * 3 + c] / wt : 0.0f;
    }
    result = std::move(colour);
    return true;
}

} // namespace aitools
