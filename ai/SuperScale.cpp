#include "ai/SuperScale.h"

#include "ai/Session.h"
#include "ai/Tiling.h"

#include <algorithm>
#include <stdexcept>

namespace aitools {

namespace {

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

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
    const TileAxis across = tileAxis(w, tile, margin, superScaleTileCount(w, step));
    const TileAxis down = tileAxis(h, tile, margin, superScaleTileCount(h, step));
    const int outTile = scale * tile;
    const std::vector<float> ramp = edgeRamp(outTile, scale, margin, 0.02f);
    const int W = scale * w, H = scale * h;
    const size_t pixels = size_t(W) * H;
    std::vector<float> colour(pixels * 3, 0.0f), weight(pixels, 0.0f);
    const size_t plane = size_t(tile) * tile, outPlane = size_t(outTile) * outTile;
    Tensor input{{1, 3, tile, tile}, std::vector<float>(plane * 3)};
    std::vector<int> columns(static_cast<size_t>(tile)); // the mirrored picture column of each tile column
    const int tiles = across.count * down.count;
    try {
        for (int ty = 0; ty < down.count; ++ty) {
            for (int tx = 0; tx < across.count; ++tx) {
                if (cancel && cancel->load())
                    return false;
                const int oy = down.origins[size_t(ty)], ox = across.origins[size_t(tx)];
                for (int l = 0; l < tile; ++l)
                    columns[size_t(l)] = reflect(ox + l, w);
                for (int k = 0; k < tile; ++k) {
                    const size_t row = size_t(reflect(oy + k, h)) * w;
                    for (int l = 0; l < tile; ++l) {
                        const float *p = &rgb[(row + size_t(columns[size_t(l)])) * 3];
                        for (int c = 0; c < 3; ++c)
                            input.data[c * plane + size_t(k) * tile + l] = std::clamp(p[c], 0.0f, 1.0f);
                    }
                }
                const std::vector<Tensor> outputs = run(*model, {input});
                const size_t got = outputs.empty() ? 0 : outputs[0].data.size();
                if (got < 3 * outPlane) {
                    setError(error, "the network gave " + std::to_string(got) + " values");
                    return false;
                }
                const std::vector<float> &out = outputs[0].data;
                const int y0 = std::max(0, -scale * oy), y1 = std::min(outTile, H - scale * oy);
                const int x0 = std::max(0, -scale * ox), x1 = std::min(outTile, W - scale * ox);
                for (int k = y0; k < y1; ++k) {
                    const size_t row = size_t(scale * oy + k) * W;
                    for (int l = x0; l < x1; ++l) {
                        const float wt = ramp[size_t(k)] * ramp[size_t(l)];
                        const size_t at = row + size_t(scale * ox + l);
                        for (int c = 0; c < 3; ++c)
                            colour[at * 3 + c] +=
                                std::clamp(out[c * outPlane + size_t(k) * outTile + l], 0.0f, 1.0f) * wt;
                        weight[at] += wt;
                    }
                }
                if (progress)
                    progress(double(ty * across.count + tx + 1) / tiles);
            }
        }
    } catch (const std::exception &e) {
        setError(error, e.what());
        return false;
    }
    for (size_t p = 0; p < pixels; ++p) {
        const float wt = weight[p];
        for (int c = 0; c < 3; ++c)
            colour[p * 3 + c] = wt > 0 ? colour[p * 3 + c] / wt : 0.0f;
    }
    result = std::move(colour);
    return true;
}

} // namespace aitools
