// C++ body of film_log.comp: layer exposures to log10 exposure.
#include "shaders/cpu/RowAccess.h"

#include <cmath>

namespace compute::kernels {

void film_log(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(src, width, end);
    thread_local std::vector<float> s0, s1;
    for (int y = firstRow; y < end; ++y) {
        const float *e = rows::read(src, y, width, s0);
        float *o = rows::target(dst, y, width, s1);
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(x) * 4;
            for (int c = 0; c < 3; ++c)
                o[at + std::size_t(c)] =
                    std::log2(rows::maxOf(e[at + std::size_t(c)], 0.0f) + 1e-10f) * 0.30103f;
            o[at + 3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
