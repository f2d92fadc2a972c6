// C++ body of grain_mirror.comp: the grain with the opposite sign.
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

// Reflects the grainy picture about the clean one, channel by channel, so the mean of the grainy
// value and its mirror is the clean value again.
void grain_mirror(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &clean = d.sampled(0);
    const CpuImage &grainy = d.sampled(1);
    const CpuImage &dst = d.storageImage(2);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(clean, width, end);
    rows::requireCovers(grainy, width, end);
    thread_local std::vector<float> s0, s1, s2;
    for (int y = firstRow; y < end; ++y) {
        const float *c = rows::read(clean, y, width, s0);
        const float *g = rows::read(grainy, y, width, s1);
        float *o = rows::target(dst, y, width, s2);
        for (int x = 0; x < width; ++x) {
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = std::size_t(x) * 4 + std::size_t(k);
                // The same as c - (g - c): clean 0.5 and grainy 0.6 give 0.4. Nothing is clamped,
                // so clean 0.1 and grainy 0.3 give -0.1.
                o[i] = 2.0f * c[i] - g[i];
            }
            o[std::size_t(x) * 4 + 3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
