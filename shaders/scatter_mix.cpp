// C++ body of scatter_mix.comp: the core and tail blurs mixed per channel,
// then mixed into the exposure by the amount.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

// Works row by row from firstRow up to end, with no row depending on another. In each pixel the
// three colour channels take their own tail weight but share one amount.
void scatter_mix(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &core = d.sampled(1);
    const CpuImage &tail = d.sampled(2);
    const CpuImage &dst = d.storageImage(3);
    const ScatterBlock &block = d.uniform<ScatterBlock>(4);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    for (const CpuImage *input : {&src, &core, &tail})
        rows::requireCovers(*input, width, end);
    const float w[4] = {block.tailWeight.x, block.tailWeight.y, block.tailWeight.z, 0.0f};
    const float amount = block.amount.x;
    // One buffer for each of the four rows in use at once; being per thread, they are not shared
    // between threads running different rows.
    thread_local std::vector<float> s0, s1, s2, s3;
    for (int y = firstRow; y < end; ++y) {
        const float *a = rows::read(src, y, width, s0);
        const float *c = rows::read(core, y, width, s1);
        const float *t = rows::read(tail, y, width, s2);
        float *o = rows::target(dst, y, width, s3);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = std::size_t(x) * 4 + std::size_t(k);
                // With w 0.25, core 0.4 and tail 0.8, scattered is 0.5; an exposure of 1.0 at
                // amount 0.5 then gives 0.75.
                const float scattered = (1.0f - w[k]) * c[i] + w[k] * t[i];
                o[i] = a[i] + (scattered - a[i]) * amount;
            }
            // Alpha is written as opaque, whatever the inputs hold.
            o[std::size_t(x) * 4 + 3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
