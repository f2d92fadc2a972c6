#pragma once
// The separable blur of grain_convolve and grain_convolve_add: for each
// output pixel the weighted sum of 2R + 1 texels along its row (across) or
// its column (down), positions clamped to the source, taps summed from -R to
// R as the kernels do. Weights are per channel (xyz of each float4).

#include "shaders/blocks/GrainBlocks.h"
#include "shaders/cpu/ConvolveRows.h"
#include "shaders/cpu/RowAccess.h"

#include <vector>

namespace compute::convolve {

class Convolution {
public:
    Convolution(const CpuDispatch &d, int weightsBinding, const ConvolveBlock &block, int width)
        : src(d.sampled(0)), radius(block.params.x), down(block.params.y != 0), width(width)
    {
        const int taps = 2 * radius + 1;
        if (taps > 0) {
            const CpuBuffer &buffer = d.storage(weightsBinding);
            if (buffer.count<float4>() < std::size_t(taps))
                throw std::runtime_error("the blur's weight table is shorter than its radius");
            const float4 *w = buffer.as<float4>();
            weights.resize(std::size_t(taps) * 4);
            for (int t = 0; t < taps; ++t) {
                weights[std::size_t(t) * 4] = w[t].x;
                weights[std::size_t(t) * 4 + 1] = w[t].y;
                weights[std::size_t(t) * 4 + 2] = w[t].z;
                weights[std::size_t(t) * 4 + 3] = 0.0f;
            }
        }
        if (src.width < 1 || src.height < 1)
            throw std::runtime_error("a kernel's input picture is empty");
        if (down)
            rows::requireCovers(src, width, 0);
    }

    // Calls finish(y, x0, count, sums) for every output row y of the band
    // [firstRow, lastRow), in strips of pixels [x0, x0 + count); sums holds
    // 4 floats per pixel of the strip (alpha 0). A blur down goes strip by
    // strip so the 2R + 1 source rows of a strip stay in the cache while the
    // band's rows reuse them.
    template <class Finish> void run(int firstRow, int lastRow, const Finish &finish)
    {
        prepare(firstRow, lastRow);
        thread_local std::vector<float> sums;
        const int strip = down ? kStrip : width;
        const std::size_t stripFloats = std::size_t(strip) * 4;
        float *sum = rows::grow(sums, stripFloats * 4);
        float *const four[4] = {sum, sum + stripFloats, sum + 2 * stripFloats, sum + 3 * stripFloats};
        for (int x0 = 0; x0 < width; x0 += strip) {
            const int count = std::min(strip, width - x0);
            int y = firstRow;
            if (down)
                for (; y + 4 <= lastRow; y += 4) {
                    rowsDown(y, x0, count, four);
                    for (int k = 0; k < 4; ++k)
                        finish(y + k, x0, count, static_cast<const float *>(four[k]));
                }
            for (; y < lastRow; ++y) {
                if (down)
                    rowDown(y, x0, count, sum);
                else
                    rowAcross(y, sum);
                finish(y, x0, count, static_cast<const float *>(sum));
            }
        }
    }

private:
    static constexpr int kStrip = 512; // pixels: 8 KB of a row

    // Readies the source rows of a band [firstRow, lastRow) of output rows.
    void prepare(int firstRow, int lastRow)
    {
        if (!down || src.format == PixelFormat::RGBA32F)
            return;
        // Rows that are not RGBA32F are converted once per band.
        cachedFirst = std::clamp(firstRow - radius, 0, src.height - 1);
        cachedLast = std::clamp(lastRow - 1 + radius, 0, src.height - 1) + 1;
        const std::size_t rowFloats = std::size_t(width) * 4;
        float *rowsOut = rows::grow(cache(), rowFloats * std::size_t(cachedLast - cachedFirst));
        for (int y = cachedFirst; y < cachedLast; ++y)
            src.loadRow(y, 0, width, rowsOut + rowFloats * std::size_t(y - cachedFirst));
    }

    static std::vector<float> &cache()
    {
        thread_local std::vector<float> rowsOfBand;
        return rowsOfBand;
    }

    const float *sourceRow(int y) const
    {
        y = std::clamp(y, 0, src.height - 1);
        if (src.format == PixelFormat::RGBA32F)
            return src.rowF32(y);
        return cache().data() + std::size_t(width) * 4 * std::size_t(y - cachedFirst);
    }

    void rowDown(int y, int x0, int count, float *sum) const
    {
        const int taps = 2 * radius + 1;
        const float **at = tapRows(taps);
        for (int t = 0; t < taps; ++t)
            at[t] = sourceRow(y - radius + t) + std::size_t(x0) * 4;
        sumTaps(at, weights.data(), taps, count * 4, sum);
    }

    void rowsDown(int y, int x0, int count, float *const *sums) const
    {
        const int taps = 2 * radius + 1;
        const float **at = tapRows(taps + 3);
        for (int r = 0; r < taps + 3; ++r)
            at[r] = sourceRow(y - radius + r) + std::size_t(x0) * 4;
        sumTapsFour(at, weights.data(), taps, count * 4, sums);
    }

    void rowAcross(int y, float *sum) const
    {
        // The row with its edge texels repeated R times on either side.
        thread_local std::vector<float> scratch, padded;
        const int srcWidth = src.width;
        const float *in = rows::read(src, std::clamp(y, 0, src.height - 1), srcWidth, scratch);
        const int span = width + 2 * radius;
        float *pad = rows::grow(padded, std::size_t(std::max(span, 1)) * 4);
        for (int k = 0; k < span; ++k) {
            const int x = std::clamp(k - radius, 0, srcWidth - 1);
            std::copy_n(in + std::size_t(x) * 4, 4, pad + std::size_t(k) * 4);
        }
        const int taps = 2 * radius + 1;
        const float **at = tapRows(taps);
        for (int t = 0; t < taps; ++t)
            at[t] = pad + std::size_t(t) * 4;
        sumTaps(at, weights.data(), taps, width * 4, sum);
    }

    static const float **tapRows(int taps)
    {
        thread_local std::vector<const float *> pointers;
        if (pointers.size() < std::size_t(std::max(taps, 1)))
            pointers.resize(std::size_t(std::max(taps, 1)));
        return pointers.data();
    }

    const CpuImage &src;
    int radius;
    bool down;
    int width;
    std::vector<float> weights;
    int cachedFirst = 0, cachedLast = 0;
};

} // namespace compute::convolve
