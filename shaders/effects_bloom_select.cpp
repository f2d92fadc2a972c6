// C++ body of effects_bloom_select.comp: sRGB-encoded picture premultiplied
// by the Rec.601 luma's ramp between the thresholds, the mask in alpha.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowTransfer.h"

namespace compute::kernels {

void effects_bloom_select(const CpuDispatch &d, int firstRow, int lastRow)
{
    const EffectBlock &effect = d.uniform<EffectBlock>(2);
    pixel::forEachRow(d, firstRow, lastRow, [&](float *row, int width) {
        rows::srgbEncode(row, std::size_t(width) * 4); // negatives mirror the curve
        for (int x = 0; x < width; ++x) {
            float *p = row + 4 * x;
            const float r = p[0], g = p[1], b = p[2];
            const float m = pixel::ramp(0.299f * r + 0.587f * g + 0.114f * b, effect.a.x, effect.a.y);
            p[0] = r * m;
            p[1] = g * m;
            p[2] = b * m;
            p[3] = m;
        }
    });
}

} // namespace compute::kernels
