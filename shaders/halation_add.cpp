// C++ body of halation_add.comp: the accumulated rings added to the
// exposure with the tinted strength, renormalised when asked.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

void halation_add(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &blurred = d.sampled(1);
    const CpuImage &dst = d.storageImage(2);
    const HalationBlock &block = d.uniform<HalationBlock>(3);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(src, width, end);
    rows::requireCovers(blurred, width, end);
    const float s[3] = {block.strength.x, block.strength.y, block.strength.z};
    const bool renormalize = block.renormalize.x != 0;
    // The renormalising division, as the kernel does it: o / (1 + s).
    const float divisor[3] = {renormalize ? 1.0f + s[0] : 1.0f, renormalize ? 1.0f + s[1] : 1.0f,
                              renormalize ? 1.0f + s[2] : 1.0f};
    thread_local std::vector<float> s0, s1, s2;
    for (int y = firstRow; y < end; ++y) {
        const float *a = rows::read(src, y, width, s0);
        const float *b = rows::read(blurred, y, width, s1);
        float *o = rows::target(dst, y, width, s2);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = std::size_t(x) * 4 + std::size_t(k);
                o[i] = (a[i] + s[k] * b[i]) / divisor[k];
            }
            o[std::size_t(x) * 4 + 3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
