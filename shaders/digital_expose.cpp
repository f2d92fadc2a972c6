// C++ body of digital_expose.comp: RAW Edit's exposure, the scene in
// working RGB through the polarising filter, the exposure gain and the
// exposure gradients.
#include "ops/colour/WideLoops.h"
#include "shaders/cpu/Exposure.h"

#include <cfloat>

namespace compute::kernels {

namespace {

// A row without the filter or gradients in one pass: broken pixels black,
// negatives cut, the gain, alpha 1, as the steps below give them.
HALVEX_WIDE_LOOPS void exposeRow(const float *in, int width, float gain, float *out)
{
#pragma omp simd
    for (int x = 0; x < width; ++x) {
        const float *p = in + std::size_t(x) * 4;
        float *q = out + std::size_t(x) * 4;
        const bool finite =
            std::fabs(p[0]) <= FLT_MAX && std::fabs(p[1]) <= FLT_MAX && std::fabs(p[2]) <= FLT_MAX;
        const float r = rows::maxOf(finite ? p[0] : 0.0f, 0.0f), g = rows::maxOf(finite ? p[1] : 0.0f, 0.0f),
                    b = rows::maxOf(finite ? p[2] : 0.0f, 0.0f);
        q[0] = r * gain;
        q[1] = g * gain;
        q[2] = b * gain;
        q[3] = 1.0f;
    }
}

} // namespace

void digital_expose(const CpuDispatch &d, int firstRow, int lastRow)
{
    using namespace expose;
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const FilmUniforms &film = d.uniform<FilmUniforms>(2);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    rows::requireCovers(src, width, end);
    Polariser polariser(src, film.scale.y, film.scale.x, film.scale.z, firstRow, end);
    const Gradients gradients(film.counts.z > 0 ? d.storage(3) : CpuBuffer{}, film.counts.z);
    const float gain = film.scale.x;
    thread_local std::vector<float> s0, s1, s2;
    if (!polariser.on() && !gradients.on()) {
        for (int y = firstRow; y < end; ++y) {
            const float *in = rows::read(src, y, width, s0);
            float *o = rows::target(dst, y, width, s1);
            exposeRow(in, width, gain, o);
            rows::commit(dst, y, width, o);
        }
        return;
    }
    for (int y = firstRow; y < end; ++y) {
        const float *in = rows::read(src, y, width, s0);
        // Broken pixels expose nothing; negatives are cut.
        float *clean = rows::grow(s2, std::size_t(width) * 4);
        for (int x = 0; x < width; ++x) {
            const float *p = in + std::size_t(x) * 4;
            V3 rgb{p[0], p[1], p[2]};
            if (!std::isfinite(rgb.r) || !std::isfinite(rgb.g) || !std::isfinite(rgb.b))
                rgb = {};
            rgb = max0(rgb);
            float *q = clean + std::size_t(x) * 4;
            q[0] = rgb.r, q[1] = rgb.g, q[2] = rgb.b, q[3] = 1.0f;
        }
        polariser.prepareRow(y, clean, width);
        float *o = rows::target(dst, y, width, s1);
        polariser.applyRow(clean, width, o);
        for (int x = 0; x < width; ++x) {
            float *q = o + std::size_t(x) * 4;
            V3 rgb = V3{q[0], q[1], q[2]} * gain;
            if (gradients.on())
                rgb = rgb * std::exp2(gradients.ev(float(x) + 0.5f, float(y) + 0.5f));
            q[0] = rgb.r, q[1] = rgb.g, q[2] = rgb.b, q[3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
