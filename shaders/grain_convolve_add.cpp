// C++ body of grain_convolve_add.comp: the second direction of the grain
// blur added to the negative (to the clean negative for the first layer, to
// the grain so far for the others).
#include "shaders/cpu/BandSplit.h"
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
    // With reset set, the sum is made from the clean picture and whatever the grainy image held is
    // replaced. The clean binding is fetched and checked in that case alone.
    const bool reset = block.params.z != 0;
    const CpuImage *clean = nullptr;
    if (reset) {
        clean = &d.sampled(1);
        rows::requireCovers(*clean, width, end);
    }
    const CpuImage &src = d.sampled(0);
    const convolve::TapWeights taps = convolve::grainTaps(d, 3, block);
    const convolve::Convolution blur(src, taps, block.params.y != 0, width, src.width, src.height);
    bands::forBlurBands(firstRow, end, block.params.x, block.params.y != 0, [&](int first, int last) {
        thread_local std::vector<float> s0, s1;
        blur.run(first, last, [&](int y, int x0, int count, const float *sum) {
            const bool direct = grainy.format == PixelFormat::RGBA32F;
            float *o =
                direct ? grainy.rowF32(y) + std::size_t(x0) * 4 : rows::grow(s0, std::size_t(count) * 4);
            // The scratch row has to hold the grain so far before anything is added to it. With
            // reset the old contents are not used, so the load is skipped.
            if (!direct && !reset)
                grainy.loadRow(y, x0, count, o);
            // Without reset, base and o are the same row. That works because each value is read
            // before its own place is written, and no other pixel is looked at.
            const float *base = o;
            if (reset) {
                if (clean->format == PixelFormat::RGBA32F) {
                    base = clean->rowF32(y) + std::size_t(x0) * 4;
                } else {
                    // A second scratch row, since o may already stand in s0 and the two must not
                    // overlap.
                    float *b = rows::grow(s1, std::size_t(count) * 4);
                    clean->loadRow(y, x0, count, b);
                    base = b;
                }
            }
            for (int x = 0; x < count; ++x) {
                const std::size_t at = std::size_t(x) * 4;
                // The blurred grain is signed and nothing is clamped: a base of 0.80 with a sum of
                // -0.05 gives 0.75.
                o[at] = base[at] + sum[at];
                o[at + 1] = base[at + 1] + sum[at + 1];
                o[at + 2] = base[at + 2] + sum[at + 2];
                o[at + 3] = 1.0f;
            }
            if (!direct)
                grainy.storeRow(y, x0, count, o);
        });
    });
}

} // namespace compute::kernels
