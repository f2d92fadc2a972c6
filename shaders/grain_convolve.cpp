// C++ body of grain_convolve.comp: one direction of a separable blur.
#include "shaders/cpu/Convolve.h"

namespace compute::kernels {

void grain_convolve(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &dst = d.storageImage(1);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    if (firstRow >= end || width <= 0)
        return;
    convolve::Convolution blur(d, 2, d.uniform<ConvolveBlock>(3), width);
    blur.prepare(firstRow, end);
    thread_local std::vector<float> s0;
    for (int y = firstRow; y < end; ++y) {
        float *o = rows::target(dst, y, width, s0);
        blur.row(y, o);
        for (int x = 0; x < width; ++x)
            o[std::size_t(x) * 4 + 3] = 1.0f;
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
