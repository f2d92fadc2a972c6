// C++ body of couplers_amount.comp: inhibitor amounts of the DIR couplers
// from the developed silver (the density, or what is left of the maximum on
// a positive stock).
#include "platform/Matrix3.h"
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

// Each output row depends only on the same row of the density picture, so bands of rows can be
// computed independently and in any order.
void couplers_amount(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &density = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const Couplers &k = d.uniform<Couplers>(2);
    const DevelopUniforms &develop = d.uniform<DevelopUniforms>(3);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(density, width, end);
    // Any nonzero value selects the positive branch; the maxima in `top` are used only there.
    const bool positive = develop.couplers.y != 0.0f;
    const float top[3] = {develop.densityMax.x, develop.densityMax.y, develop.densityMax.z};
    const Matrix3 m =
        matrixFromRows<float, float>({k.matrix0.x, k.matrix0.y, k.matrix0.z, k.matrix1.x, k.matrix1.y,
                                      k.matrix1.z, k.matrix2.x, k.matrix2.y, k.matrix2.z});
    thread_local std::vector<float> s0, s1;
    for (int y = firstRow; y < end; ++y) {
        const float *v = rows::read(density, y, width, s0);
        float *o = rows::target(dst, y, width, s1);
        for (int x = 0; x < width; ++x) {
            const float *p = v + std::size_t(x) * 4;
            float silver[3];
            // On a positive stock, a density of 0.5 under a maximum of 2.0 gives 1.5. Nothing is
            // clamped, so a density above the maximum gives a negative amount.
            for (int c = 0; c < 3; ++c)
                silver[c] = positive ? top[c] - p[c] : p[c];
            float *q = o + std::size_t(x) * 4;
            // Silver multiplies from the left: silver channel i spreads over the three outputs
            // through the block's matrix i, so swapping the indices would transpose the coupling.
            for (int c = 0; c < 3; ++c)
                q[c] = silver[0] * at(m, 0, c) + silver[1] * at(m, 1, c) + silver[2] * at(m, 2, c);
            q[3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
