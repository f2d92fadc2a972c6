// C++ body of film_develop_couplers.comp: the negative developed again on
// the fine curves (at most 4081 samples per channel) with the coupler
// inhibition taken off the log exposure; with the edge-scale table in use or
// part of the diffusion kept, the correction is pulled back towards the
// undiffused local amounts.
#include "shaders/cpu/CurveLookup.h"
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

void film_develop_couplers(const CpuDispatch &d, int firstRow, int lastRow)
{
    constexpr int kSamples = 4081;
    const CpuImage &logE = d.sampled(0);
    const CpuImage &correction = d.sampled(1);
    const CpuImage &dst = d.storageImage(2);
    const DevelopUniforms &develop = d.uniform<DevelopUniforms>(5);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(logE, width, end);
    rows::requireCovers(correction, width, end);
    const bool edgeOn = develop.axis.z > 0.5f;
    const bool useLocal = edgeOn || develop.axis.w < 0.999f;
    const CpuImage *local = nullptr;
    if (useLocal) {
        local = &d.sampled(3);
        rows::requireCovers(*local, width, end);
    }
    const float step = develop.axis.y / 16.0f;
    const curves::Table fineTable(d.storage(4), kSamples);
    const develop::Curve fine = fineTable.on(develop, step);
    // The edge table is read only when in use (the renderer binds one entry otherwise).
    const CpuBuffer noEdge;
    const curves::Table edgeTable(edgeOn ? d.storage(6) : noEdge, kSamples);
    const develop::Curve edge = edgeTable.on(develop, step);
    thread_local std::vector<float> s0, s1, s2, s3;
    for (int y = firstRow; y < end; ++y) {
        const float *lx = rows::read(logE, y, width, s0);
        const float *corr = rows::read(correction, y, width, s1);
        const float *loc = useLocal ? rows::read(*local, y, width, s2) : nullptr;
        float *o = rows::target(dst, y, width, s3);
        develop::developCouplersRow(fine, edgeOn ? &edge : nullptr, develop.axis.w, lx, corr, loc, width, o);
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
