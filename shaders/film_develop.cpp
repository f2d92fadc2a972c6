// C++ body of film_develop.comp: densities of the three layers from the
// stock's characteristic curves (at most 256 samples per channel, channels
// interleaved; a shorter table is read as far as it goes).
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CurveLookup.h"
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

void film_develop(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &logE = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const DevelopUniforms &develop = d.uniform<DevelopUniforms>(3);
    const curves::Table table(d.storage(2), 256);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(logE, width, end);
    const curves::Axis axis(develop, develop.axis.y);
    thread_local std::vector<float> s0, s1;
    for (int y = firstRow; y < end; ++y) {
        const float *v = rows::read(logE, y, width, s0);
        float *o = rows::target(dst, y, width, s1);
        for (int x = 0; x < width; ++x) {
            const float *p = v + std::size_t(x) * 4;
            float *q = o + std::size_t(x) * 4;
            for (int c = 0; c < 3; ++c)
                q[c] = table.at(axis.position(p[c], c, table.samples), c);
            q[3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
