#pragma once
// One network run over a picture in overlapping square tiles: each tile is
// gathered through the picture's mirror, run, and its output (scale times the
// tile) added in with the edge ramp as weight. The noise-removal and Super
// Scale networks differ only in what they gather and how they finish.

#include "ai/Session.h"
#include "ai/Tiling.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

namespace aitools {

// The tiles of one run over a width x height input picture.
struct TileGrid {
    int width = 0, height = 0;
    int tile = 0, margin = 0, scale = 1;
    int inChannels = 3;
    TileAxis across, down;
    std::vector<float> ramp; // over an output tile side
};

// The weighted sums of the tile outputs over the scaled picture.
struct TileSums {
    std::vector<float> colour; // 3 per output pixel
    std::vector<float> weight; // 1 per output pixel
};

// A tile whose output held fewer values than the tile asks for.
struct ShortTileOutput : std::runtime_error {
    explicit ShortTileOutput(size_t got) : std::runtime_error("short tile output"), count(got) {}
    size_t count;
};

// gather(pixel, channel) gives input channel `channel` of picture pixel
// index `pixel` (row-major over width x height). Each output value is
// clamped to 0..1 when clampOutput is set. Returns false when cancelled
// before a tile; throws ShortTileOutput, or what the runtime throws.
template <typename Gather>
bool runTiles(Session &session, const TileGrid &grid, const Gather &gather, bool clampOutput, TileSums &sums,
              const std::function<void(double)> &progress, const std::atomic<bool> *cancel)
{
    const int tile = grid.tile, scale = grid.scale, outTile = scale * tile;
    const int W = scale * grid.width, H = scale * grid.height;
    const size_t pixels = size_t(W) * size_t(H);
    sums.colour.assign(pixels * 3, 0.0f);
    sums.weight.assign(pixels, 0.0f);
    const size_t plane = size_t(tile) * tile, outPlane = size_t(outTile) * outTile;
    Tensor input{{1, grid.inChannels, tile, tile}, std::vector<float>(plane * size_t(grid.inChannels))};
    std::vector<int> columns(static_cast<size_t>(tile)); // the mirrored picture column of each tile column
    const int tiles = grid.across.count * grid.down.count;
    for (int ty = 0; ty < grid.down.count; ++ty) {
        for (int tx = 0; tx < grid.across.count; ++tx) {
            if (cancel && cancel->load())
                return false;
            const int oy = grid.down.origins[size_t(ty)], ox = grid.across.origins[size_t(tx)];
            for (int l = 0; l < tile; ++l)
                columns[size_t(l)] = reflect(ox + l, grid.width);
            for (int k = 0; k < tile; ++k) {
                const size_t row = size_t(reflect(oy + k, grid.height)) * size_t(grid.width);
                for (int l = 0; l < tile; ++l) {
                    const size_t at = row + size_t(columns[size_t(l)]);
                    for (int c = 0; c < grid.inChannels; ++c)
                        input.data[size_t(c) * plane + size_t(k) * tile + size_t(l)] = gather(at, c);
                }
            }
            const std::vector<Tensor> outputs = run(session, {input});
            const size_t got = outputs.empty() ? 0 : outputs[0].data.size();
            if (got < 3 * outPlane)
                throw ShortTileOutput(got);
            const std::vector<float> &out = outputs[0].data;
            const int y0 = std::max(0, -scale * oy), y1 = std::min(outTile, H - scale * oy);
            const int x0 = std::max(0, -scale * ox), x1 = std::min(outTile, W - scale * ox);
            for (int k = y0; k < y1; ++k) {
                const size_t row = size_t(scale * oy + k) * size_t(W);
                for (int l = x0; l < x1; ++l) {
                    const float wt = grid.ramp[size_t(k)] * grid.ramp[size_t(l)];
                    const size_t at = row + size_t(scale * ox + l);
                    for (int c = 0; c < 3; ++c) {
                        const float v = out[size_t(c) * outPlane + size_t(k) * outTile + size_t(l)];
                        sums.colour[at * 3 + size_t(c)] += (clampOutput ? std::clamp(v, 0.0f, 1.0f) : v) * wt;
                    }
                    sums.weight[at] += wt;
                }
            }
            if (progress)
                progress(double(ty * grid.across.count + tx + 1) / tiles);
        }
    }
    return true;
}

} // namespace aitools
