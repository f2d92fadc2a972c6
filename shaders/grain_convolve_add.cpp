// C++ body of grain_convolve_add.comp: the second direction of the grain
// blur added to the negative (to the clean negative for the first layer, to
// the grain so far for the others).
#include "shaders/cpu/Convolve.h"

namespace compute::kernels {

void grain_convolve_add(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &grainy = d.storageImage(2);
    const int width = rows::widthOf(d, grainy);
    const int end = rows::endOf(d, grainy, lastRow);
    if (firstRow >= end || width <= 0)
        return;
    const ConvolveBlock &block = d.uniform<ConvolveBlock>(4);
    const bool reset = block.params.z != 0;
    const CpuImage *clean = nullptr;
    if (reset) {
        clean = &d.sampled(1);
        rows::requireCovers(*clean, width, end);
    }
    convolve::Convolution blur(d, 3, block, width);
    blur.prepare(firstRow, end);
    thread_local std::vector<float> s0, s1, s2;
    float *sum = rows::grow(s0, std::size_t(width) * 4);
    for (int y = firstRow; y < end; ++y) {
        blur.row(y, sum);
        float *o = rows::target(grainy, y, width, s1);
        const float *base = nullptr;
        if (reset) {
            base = rows::read(*clean, y, width, s2);
        } else {
            if (grainy.format != PixelFormat::RGBA32F)
                grainy.loadRow(y, 0, width, o);
            base = o;
        }
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(x) * 4;
            o[at] = base[at] + sum[at];
            o[at + 1] = base[at + 1] + sum[at + 1];
            o[at + 2] = base[at + 2] + sum[at + 2];
            o[at + 3] = 1.0f;
        }
        rows::commit(grainy, y, width, o);
    }
}

} // namespace compute::kernels
