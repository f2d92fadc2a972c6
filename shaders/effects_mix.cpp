// C++ body of effects_mix.comp: mix(first, second, amount) on all four channels.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"

#include <vector>

namespace compute::kernels {

// Rows run from firstRow up to, not including, lastRow, cut off at the output's height; the amount
// is not clamped, so outside 0..1 it extrapolates.
void effects_mix(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &first = d.sampled(0);
    const CpuImage &second = d.sampled(1);
    const CpuImage &dst = d.storageImage(2);
    const float t = d.uniform<EffectBlock>(3).a.x;
    const int width = std::min(d.size.width(), dst.width);
    // Reused for each row; a also takes the result, so it is reloaded every time.
    std::vector<float> a(std::size_t(width) * 4), b(std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        first.loadRow(y, 0, width, a.data());
        second.loadRow(y, 0, width, b.data());
        // For example, 0.2 and 0.6 at t = 0.25 give 0.2 + 0.4 * 0.25 = 0.3.
        for (std::size_t i = 0; i < a.size(); ++i)
            a[i] += (b[i] - a[i]) * t;
        dst.storeRow(y, 0, width, a.data());
    }
}

} // namespace compute::kernels
