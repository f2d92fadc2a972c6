// C++ body of effects_blur.comp: one direction of a separable blur of all
// four channels with the weights of the storage buffer, edges clamped to the
// output's size and read from the source.
//
// The blurs are the heaviest loops of the effects chain (hundreds of taps per
// pixel at the sizes recipes use); they run as the shared blocked sums of
// shaders/cpu/Convolve.h, in the bands of shaders/cpu/BandSplit.h.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/BandSplit.h"
#include "shaders/cpu/Convolve.h"

#include <algorithm>
#include <stdexcept>

namespace compute::kernels {

void effects_blur(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const CpuBuffer &weights = d.storage(2);
    const BlurBlock &blur = d.uniform<BlurBlock>(3);
    const int radius = blur.params.x;
    if (radius < 0 || weights.count<float>() < std::size_t(2) * std::size_t(radius) + 1)
        throw std::runtime_error("a blur has fewer weights than its radius needs");
    if (src.width < dst.width || src.height < dst.height)
        throw std::runtime_error("a blur's source is smaller than its output");
    const int width = std::min(d.size.width(), dst.width);
    lastRow = std::min(lastRow, dst.height);
    if (width <= 0 || firstRow >= lastRow)
        return;
    const bool down = blur.params.y != 0;
    const convolve::TapWeights taps = convolve::TapWeights::shared(weights.as<float>(), 2 * radius + 1);
    const convolve::Convolution pass(src, taps, down, width, dst.width, dst.height);
    bands::forBlurBands(firstRow, lastRow, radius, down, [&](int first, int last) {
        pass.run(first, last,
                 [&](int y, int x0, int count, const float *sums) { dst.storeRow(y, x0, count, sums); });
    });
}

} // namespace compute::kernels
