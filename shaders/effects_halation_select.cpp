// C++ body of effects_halation_select.comp: the red channel, where the linear
// Rec.709 luma ramps between the thresholds, coloured by the tint.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

namespace compute::kernels {

void effects_halation_select(const CpuDispatch &d, int firstRow, int lastRow)
{
    const EffectBlock &effect = d.uniform<EffectBlock>(2);
    const float4 tint = effect.b;
    pixel::forEachRow(d, firstRow, lastRow, [&](float *row, int width) {
        for (int x = 0; x < width; ++x) {
            float *p = row + 4 * x;
            const float m =
                pixel::ramp(0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2], effect.a.x, effect.a.y);
            const float k = pixel::positive(p[0]) * m;
            p[0] = tint.x * k;
            p[1] = tint.y * k;
            p[2] = tint.z * k;
            p[3] = 1.0f;
        }
    });
}

} // namespace compute::kernels
