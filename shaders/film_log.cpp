// C++ body of film_log.comp: layer exposures to log10 exposure.
#include "shaders/cpu/DevelopRows.h"
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

// Converts the rows from firstRow up to, but not including, end. Source and destination are read
// and written at the same x and y, so rows do not depend on one another.
void film_log(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(src, width, end);
    // The scratch rows belong to the thread and keep their capacity between calls.
    thread_local std::vector<float> s0, s1;
    for (int y = firstRow; y < end; ++y) {
        const float *e = rows::read(src, y, width, s0);
        float *o = rows::target(dst, y, width, s1);
        develop::logRow(e, width, o);
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
