// C++ body of grain_convolve.comp: one direction of a separable blur.
#include "shaders/cpu/BandSplit.h"
#include "shaders/cpu/Convolve.h"

namespace compute::kernels {

void grain_convolve(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &dst = d.storageImage(1);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    if (firstRow >= end || width <= 0)
        return;
    // The block and the tap weights are fetched after the empty-range test, so a call with nothing
    // to do does not touch them.
    const ConvolveBlock &block = d.uniform<ConvolveBlock>(3);
    const CpuImage &src = d.sampled(0);
    const convolve::TapWeights taps = convolve::grainTaps(d, 2, block);
    const convolve::Convolution blur(src, taps, block.params.y != 0, width, src.width, src.height);
    // The direction flag given to the split has to be the one the convolution was built with. The
    // scratch row is declared inside the lambda so that it belongs to the thread running the band.
    bands::forBlurBands(firstRow, end, block.params.x, block.params.y != 0, [&](int first, int last) {
        thread_local std::vector<float> s0;
        blur.run(first, last, [&](int y, int x0, int count, const float *sum) {
            const bool direct = dst.format == PixelFormat::RGBA32F;
            // A float destination takes the sums straight into its row: x0 = 10 starts at float
            // 40. Otherwise the scratch starts at pixel 0 and storeRow places it at x0.
            float *o = direct ? dst.rowF32(y) + std::size_t(x0) * 4 : rows::grow(s0, std::size_t(count) * 4);
            for (int x = 0; x < count; ++x) {
                const std::size_t at = std::size_t(x) * 4;
                o[at] = sum[at], o[at + 1] = sum[at + 1], o[at + 2] = sum[at + 2], o[at + 3] = 1.0f;
            }
            if (!direct)
                dst.storeRow(y, x0, count, o);
        });
    });
}

} // namespace compute::kernels
