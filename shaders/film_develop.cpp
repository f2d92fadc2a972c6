// C++ body of film_develop.comp: densities of the three layers from the
// stock's characteristic curves (at most 256 samples per channel, channels
// interleaved; a shorter table is read as far as it goes).
#include "shaders/cpu/CurveLookup.h"
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

void film_develop(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &logE = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const DevelopUniforms &develop = d.uniform<DevelopUniforms>(3);
    const curves::Table table(d.storage(2), 256);
    const develop::Curve curve = table.on(develop, develop.axis.y);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(logE, width, end);
    thread_local std::vector<float> s0, s1;
    for (int y = firstRow; y < end; ++y) {
        const float *v = rows::read(logE, y, width, s0);
        float *o = rows::target(dst, y, width, s1);
        develop::developRow(curve, v, width, o);
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
