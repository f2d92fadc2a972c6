#pragma once
// The separable blur of grain_convolve and grain_convolve_add: for each
// output pixel the weighted sum of 2R + 1 texels along its row (across) or
// its column (down), positions clamped to the source, taps summed from -R to
// R as the kernels do. Weights are per channel (xyz of each float4).

#include "shaders/blocks/GrainBlocks.h"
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

    // The sums of output row y into sum (4 floats per pixel, alpha 0).
    void row(int y, float *sum) const
    {
        if (down)
            rowDown(y, sum);
        else
            rowAcross(y, sum);
    }

private:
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

    void rowDown(int y, float *sum) const
    {
        const std::size_t n = std::size_t(width) * 4;
        std::fill(sum, sum + n, 0.0f);
        for (int t = 0; t <= 2 * radius; ++t) {
            const float *in = sourceRow(y - radius + t);
            const float *w = &weights[std::size_t(t) * 4];
            const float w0 = w[0], w1 = w[1], w2 = w[2];
            for (std::size_t j = 0; j < n; j += 4) {
                sum[j] += w0 * in[j];
                sum[j + 1] += w1 * in[j + 1];
                sum[j + 2] += w2 * in[j + 2];
            }
        }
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
        const float *w = weights.data();
        for (int x = 0; x < width; ++x) {
            float s0 = 0, s1 = 0, s2 = 0;
            const float *p = pad + std::size_t(x) * 4;
            for (int t = 0; t < taps; ++t) {
                s0 += w[4 * t] * p[4 * t];
                s1 += w[4 * t + 1] * p[4 * t + 1];
                s2 += w[4 * t + 2] * p[4 * t + 2];
            }
            float *o = sum + std::size_t(x) * 4;
            o[0] = s0, o[1] = s1, o[2] = s2, o[3] = 0.0f;
        }
    }

    const CpuImage &src;
    int radius;
    bool down;
    int width;
    std::vector<float> weights;
    int cachedFirst = 0, cachedLast = 0;
};

} // namespace compute::convolve
