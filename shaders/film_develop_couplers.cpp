// C++ body of film_develop_couplers.comp: the negative developed again on
// the fine curves (at most 4081 samples per channel) with the coupler
// inhibition taken off the log exposure; with the edge-scale table in use or
// part of the diffusion kept, the correction is pulled back towards the
// undiffused local amounts.
#include "shaders/blocks/FilmBlocks.h"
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
    const curves::Table fine(d.storage(4), kSamples);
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
    // The edge table is read only when in use (the renderer binds one entry otherwise).
    const CpuBuffer noEdge;
    const curves::Table edge(edgeOn ? d.storage(6) : noEdge, kSamples);
    const float keep = develop.axis.w;
    const curves::Axis axis(develop, develop.axis.y / 16.0f);
    thread_local std::vector<float> s0, s1, s2, s3;
    for (int y = firstRow; y < end; ++y) {
        const float *lx = rows::read(logE, y, width, s0);
        const float *corr = rows::read(correction, y, width, s1);
        const float *loc = useLocal ? rows::read(*local, y, width, s2) : nullptr;
        float *o = rows::target(dst, y, width, s3);
        for (int x = 0; x < width; ++x) {
            const std::size_t at = std::size_t(x) * 4;
            for (int c = 0; c < 3; ++c) {
                const float v = lx[at + std::size_t(c)];
                float k = corr[at + std::size_t(c)];
                if (useLocal) {
                    float kept = keep;
                    if (edgeOn)
                        kept *= edge.at(axis.position(v, c, edge.samples), c);
                    const float l = loc[at + std::size_t(c)];
                    k = l + kept * (k - l);
                }
                o[at + std::size_t(c)] = fine.at(axis.position(v - k, c, fine.samples), c);
            }
            o[at + 3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
