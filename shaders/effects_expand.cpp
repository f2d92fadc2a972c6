// C++ body of effects_expand.comp: each pixel the bilinear mix of the four
// pixels of the k times smaller picture (starting one block before the full
// one) around its centre.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace compute::kernels {

void effects_expand(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const BlurBlock &block = d.uniform<BlurBlock>(2);
    const float k = float(std::max(block.params.x, 1));
    const int lastX = std::max(std::min(block.params.y, src.width) - 1, 0);
    const int lastY = std::max(std::min(block.params.z, src.height) - 1, 0);
    const int width = std::min(d.size.width(), dst.width);
    if (width <= 0)
        return;
    // Where each column falls between two small columns.
    const std::size_t columns = std::size_t(width);
    std::vector<int> ax(columns), bx(columns);
    std::vector<float> tx(columns);
    for (int x = 0; x < width; ++x) {
        const float at = (float(x) + 0.5f) / k + 0.5f;
        const float below = std::floor(at);
        tx[std::size_t(x)] = at - below;
        ax[std::size_t(x)] = std::clamp(int(below), 0, lastX);
        bx[std::size_t(x)] = std::clamp(int(below) + 1, 0, lastX);
    }
    std::vector<float> upper(std::size_t(lastX + 1) * 4), lower(upper.size()), out(std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        const float at = (float(y) + 0.5f) / k + 0.5f;
        const float below = std::floor(at);
        const float ty = at - below;
        src.loadRow(std::clamp(int(below), 0, lastY), 0, lastX + 1, upper.data());
        src.loadRow(std::clamp(int(below) + 1, 0, lastY), 0, lastX + 1, lower.data());
        for (int x = 0; x < width; ++x) {
            const std::size_t a = std::size_t(ax[std::size_t(x)]) * 4,
                              b = std::size_t(bx[std::size_t(x)]) * 4;
            const float t = tx[std::size_t(x)];
            for (std::size_t c = 0; c < 4; ++c) {
                // mix(x, y, t) as GLSL defines it: x (1 - t) + y t.
                const float top = upper[a + c] * (1.0f - t) + upper[b + c] * t;
                const float bottom = lower[a + c] * (1.0f - t) + lower[b + c] * t;
                out[std::size_t(x) * 4 + c] = top * (1.0f - ty) + bottom * ty;
            }
        }
        dst.storeRow(y, 0, width, out.data());
    }
}

} // namespace compute::kernels
