// C++ body of grain_even_mean.comp: the mean of two prints.
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

// Both prints must cover the destination's width and rows, which is checked before the first row
// is read. The three scratch rows are separate because both inputs and the output are in use at
// once.
void grain_even_mean(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &first = d.sampled(0);
    const CpuImage &second = d.sampled(1);
    const CpuImage &dst = d.storageImage(2);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(first, width, end);
    rows::requireCovers(second, width, end);
    thread_local std::vector<float> s0, s1, s2;
    for (int y = firstRow; y < end; ++y) {
        const float *a = rows::read(first, y, width, s0);
        const float *b = rows::read(second, y, width, s1);
        float *o = rows::target(dst, y, width, s2);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = std::size_t(x) * 4 + std::size_t(k);
                // Prints of 0.2 and 0.6 give 0.4. Alpha is not averaged but set to 1.
                o[i] = (a[i] + b[i]) * 0.5f;
            }
            o[std::size_t(x) * 4 + 3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
