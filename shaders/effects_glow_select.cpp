// C++ body of effects_glow_select.comp: linear light weighted by the ramp of
// its display-encoded Rec.709 luma between the threshold and a.y.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowTransfer.h"

namespace compute::kernels {

void effects_glow_select(const CpuDispatch &d, int firstRow, int lastRow)
{
    const EffectBlock &effect = d.uniform<EffectBlock>(2);
    pixel::forEachRow(d, firstRow, lastRow, [&](float *row, int width) {
        const std::size_t floats = std::size_t(width) * 4;
        float *encoded = pixel::scratch(1, floats);
        for (std::size_t i = 0; i < floats; ++i)
            encoded[i] = pixel::positive(row[i]);
        rows::srgbEncode(encoded, floats);
        for (int x = 0; x < width; ++x) {
            float *p = row + 4 * x;
            const float *e = encoded + 4 * x;
            const float luma = 0.2126f * e[0] + 0.7152f * e[1] + 0.0722f * e[2];
            const float m = pixel::ramp(luma, effect.a.x, effect.a.y);
            p[0] *= m;
            p[1] *= m;
            p[2] *= m;
            p[3] = 1.0f;
        }
    });
}

} // namespace compute::kernels
