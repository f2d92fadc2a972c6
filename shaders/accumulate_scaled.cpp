// C++ body of accumulate_scaled.comp: one halation ring, scaled by its
// weight, added to the accumulator (the first ring starts from zero).
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

void accumulate_scaled(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &accum = d.storageImage(1);
    const AccumulateBlock &block = d.uniform<AccumulateBlock>(2);
    const int width = rows::widthOf(d, accum);
    const int end = rows::endOf(d, accum, lastRow);
    rows::requireCovers(src, width, end);
    const float weight = block.weight.x;
    const bool reset = block.reset.x != 0;
    thread_local std::vector<float> s0, s1;
    for (int y = firstRow; y < end; ++y) {
        const float *ring = rows::read(src, y, width, s0);
        // The accumulator's own row: read in place for RGBA32F, else loaded.
        float *o = rows::target(accum, y, width, s1);
        if (accum.format != PixelFormat::RGBA32F && !reset)
            accum.loadRow(y, 0, width, o);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = std::size_t(x) * 4 + std::size_t(k);
                o[i] = (reset ? 0.0f : o[i]) + ring[i] * weight;
            }
            o[std::size_t(x) * 4 + 3] = 1.0f;
        }
        rows::commit(accum, y, width, o);
    }
}

} // namespace compute::kernels
