// C++ body of grain_restore_mean.comp: the grainy print scaled by the ratio
// of the grain-free and grainy local means, kept within 0.25..4.
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

// Changes the print in place, so a second run over the same rows would apply the gain twice.
void grain_restore_mean(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &print = d.storageImage(0);
    const CpuImage &meanGrainy = d.sampled(1);
    const CpuImage &meanGrainFree = d.sampled(2);
    const int width = rows::widthOf(d, print);
    const int end = rows::endOf(d, print, lastRow);
    rows::requireCovers(meanGrainy, width, end);
    rows::requireCovers(meanGrainFree, width, end);
    thread_local std::vector<float> s0, s1, s2;
    for (int y = firstRow; y < end; ++y) {
        float *o = rows::target(print, y, width, s0);
        // The row is both input and output. In other formats o is scratch and must be filled from
        // the image first.
        if (print.format != PixelFormat::RGBA32F)
            print.loadRow(y, 0, width, o);
        const float *g = rows::read(meanGrainy, y, width, s1);
        const float *f = rows::read(meanGrainFree, y, width, s2);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = std::size_t(x) * 4 + std::size_t(k);
                // The floor under the grainy mean keeps the division finite. Means of 0.3 and 0.2
                // give a gain of 1.5; 0.5 over 0 is cut to 4, and 0 over 0 becomes 0.25.
                const float gain =
                    rows::clampOf(rows::maxOf(f[i], 0.0f) / rows::maxOf(g[i], 0.000001f), 0.25f, 4.0f);
                o[i] = rows::maxOf(o[i], 0.0f) * gain;
            }
            o[std::size_t(x) * 4 + 3] = 1.0f;
        }
        rows::commit(print, y, width, o);
    }
}

} // namespace compute::kernels
