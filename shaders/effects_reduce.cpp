// C++ body of effects_reduce.comp: each pixel the mean of a k x k block of
// the source, positions clamped to its edges, the small picture starting one
// block before the source.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"

#include <algorithm>
#include <vector>

namespace compute::kernels {

void effects_reduce(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const BlurBlock &block = d.uniform<BlurBlock>(2);
    const int k = std::max(block.params.x, 1);
    const int sw = std::min(block.params.y, src.width), sh = std::min(block.params.z, src.height);
    const int width = std::min(d.size.width(), dst.width);
    if (width <= 0 || sw <= 0 || sh <= 0)
        return;
    // A source row padded with its edge pixels over every block the small
    // row reads (it starts one block before the source).
    const int span = (width + 1) * k;
    std::vector<float> row(std::size_t(span) * 4), out(std::size_t(width) * 4), sums(out.size());
    const float count = float(k) * float(k);
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int sy = (y - 1) * k; sy < y * k; ++sy) {
            const int inside = std::min(sw, span - k);
            src.loadRow(std::clamp(sy, 0, sh - 1), 0, inside, row.data() + std::size_t(k) * 4);
            for (int x = 0; x < k; ++x)
                std::copy_n(row.data() + std::size_t(k) * 4, 4, row.data() + std::size_t(x) * 4);
            for (int x = k + inside; x < span; ++x)
                std::copy_n(row.data() + std::size_t(k + inside - 1) * 4, 4, row.data() + std::size_t(x) * 4);
            for (int x = 0; x < width; ++x) {
                float part[4] = {0, 0, 0, 0};
                for (int sx = x * k; sx < x * k + k; ++sx)
                    for (int c = 0; c < 4; ++c)
                        part[c] += row[std::size_t(sx) * 4 + std::size_t(c)];
                for (int c = 0; c < 4; ++c)
                    sums[std::size_t(x) * 4 + std::size_t(c)] += part[c];
            }
        }
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = sums[i] / count;
        dst.storeRow(y, 0, width, out.data());
    }
}

} // namespace compute::kernels
