#pragma once
// One direction of a separable blur, shared by effects_blur, grain_convolve
// and grain_convolve_add: for each output pixel the weighted sum of 2R + 1
// source texels along its row (across) or its column (down), positions
// clamped to an edge the kernel names, taps summed from -R to R.
//
// Across, each row is padded with its edge pixels once and summed as one
// contiguous run. Down, the band goes in narrow column strips, blocks of
// kRowBlock output rows at a time: every source row loaded is added into all
// of the block's outputs, and a strip's rows stay in the core's cache while
// the band's blocks move down it.

#include "shaders/blocks/GrainBlocks.h"
#include "shaders/cpu/ConvolveRows.h"
#include "shaders/cpu/RowAccess.h"

#include <algorithm>
#include <vector>

namespace compute::convolve {

class Convolution {
public:
    // `edgeWidth` and `edgeHeight` are the pixels across and rows down that
    // positions clamp to; a pass down reads `width` pixels of each source row.
    Convolution(const CpuImage &src, const TapWeights &weights, bool down, int width, int edgeWidth,
                int edgeHeight)
        : src(src), weights(weights), radius((weights.taps() - 1) / 2), down(down), width(width),
          edgeWidth(std::min(edgeWidth, src.width)), edgeHeight(std::min(edgeHeight, src.height))
    {
        if (this->edgeWidth < 1 || this->edgeHeight < 1)
            throw std::runtime_error("a kernel's input picture is empty");
        if (down)
            rows::requireCovers(src, width, 0);
    }

    // Calls finish(y, x0, count, sums) for every output row y of the band
    // [firstRow, lastRow), in strips of pixels [x0, x0 + count); sums holds
    // four floats a pixel of the strip.
    template <class Finish> void run(int firstRow, int lastRow, const Finish &finish) const
    {
        if (down)
            runDown(firstRow, lastRow, finish);
        else
            runAcross(firstRow, lastRow, finish);
    }

private:
    static constexpr int kStrip = 16; // pixels of a strip down

    template <class Finish> void runAcross(int firstRow, int lastRow, const Finish &finish) const
    {
        thread_local std::vector<float> padding, sums;
        const int span = width + 2 * radius;
        float *padded = rows::grow(padding, std::size_t(span) * 4);
        float *sum = rows::grow(sums, std::size_t(width) * 4);
        // The source pixels a row reads; the rest repeat the edge.
        const int inner = std::min(edgeWidth, width + radius);
        float *centre = padded + std::size_t(radius) * 4;
        for (int y = firstRow; y < lastRow; ++y) {
            src.loadRow(std::clamp(y, 0, edgeHeight - 1), 0, inner, centre);
            for (int k = 0; k < radius; ++k)
                std::copy_n(centre, 4, padded + std::size_t(k) * 4);
            for (int k = radius + inner; k < span; ++k)
                std::copy_n(centre + std::size_t(inner - 1) * 4, 4, padded + std::size_t(k) * 4);
            sumAcross(padded, weights, std::size_t(width) * 4, sum);
            finish(y, 0, width, static_cast<const float *>(sum));
        }
    }

    template <class Finish> void runDown(int firstRow, int lastRow, const Finish &finish) const
    {
        // Source rows the band reads, and a block's worth more so a last
        // short block reads rows that exist. Those extra rows meet only zero
        // weights, but they repeat the band's last row rather than read past
        // it: rows past a band may not be made yet, and zero times a stale
        // infinity is not zero.
        const int needed = lastRow - firstRow + 2 * radius;
        const int reach = needed + kRowBlock;
        thread_local std::vector<const float *> rowsOf;
        rowsOf.resize(std::size_t(reach));
        const bool direct = src.format == PixelFormat::RGBA32F;
        // Other formats are converted strip by strip into floats first.
        const std::size_t stripFloats = std::size_t(kStrip) * 4;
        thread_local std::vector<float> strips, sums;
        float *strip = direct ? nullptr : rows::grow(strips, std::size_t(reach) * stripFloats);
        float *out = rows::grow(sums, stripFloats * kRowBlock);
        float *outRows[kRowBlock];
        for (int k = 0; k < kRowBlock; ++k)
            outRows[k] = out + std::size_t(k) * stripFloats;
        for (int x0 = 0; x0 < width; x0 += kStrip) {
            const int count = std::min(kStrip, width - x0);
            for (int k = 0; k < reach; ++k) {
                const int y = std::clamp(firstRow - radius + std::min(k, needed - 1), 0, edgeHeight - 1);
                if (direct) {
                    rowsOf[std::size_t(k)] = src.rowF32(y) + std::size_t(x0) * 4;
                } else {
                    float *line = strip + std::size_t(k) * stripFloats;
                    src.loadRow(y, x0, count, line);
                    rowsOf[std::size_t(k)] = line;
                }
            }
            for (int y = firstRow; y < lastRow; y += kRowBlock) {
                const int outputs = std::min(kRowBlock, lastRow - y);
                sumDown(rowsOf.data() + (y - firstRow), weights, outputs, std::size_t(count) * 4, outRows);
                for (int k = 0; k < outputs; ++k)
                    finish(y + k, x0, count, static_cast<const float *>(outRows[k]));
            }
        }
    }

    const CpuImage &src;
    const TapWeights &weights;
    int radius;
    bool down;
    int width;
    int edgeWidth, edgeHeight;
};

// The grain blur's taps from its storage buffer: xyz of each float4 for the
// colour channels, nothing for alpha.
inline TapWeights grainTaps(const CpuDispatch &d, int binding, const ConvolveBlock &block)
{
    // A negative radius sums no taps, as the kernel's loop from -R to R does.
    const int taps = std::max(2 * block.params.x + 1, 0);
    const CpuBuffer &buffer = d.storage(binding);
    if (buffer.count<float4>() < std::size_t(taps))
        throw std::runtime_error("the blur's weight table is shorter than its radius");
    const float4 *w = buffer.as<float4>();
    std::vector<float> four(std::size_t(taps) * 4, 0.0f);
    for (int t = 0; t < taps; ++t) {
        four[std::size_t(t) * 4] = w[t].x;
        four[std::size_t(t) * 4 + 1] = w[t].y;
        four[std::size_t(t) * 4 + 2] = w[t].z;
    }
    return TapWeights::perChannel(four.data(), taps);
}

} // namespace compute::convolve
