// C++ body of effects_bloom_composite.comp: the blurred bloom layer laid on
// the picture in sRGB-encoded values (lighten, screen or add), back to linear.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowTransfer.h"

namespace compute::kernels {

void effects_bloom_composite(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &base = d.sampled(0);
    const CpuImage &layer = d.sampled(1);
    const CpuImage &dst = d.storageImage(2);
    const EffectBlock &effect = d.uniform<EffectBlock>(3);
    const int width = std::min(d.size.width(), dst.width);
    const int rows = std::min(lastRow, dst.height);
    pixel::requireCovers(base, width, rows);
    pixel::requireCovers(layer, width, rows);
    const float amount = effect.a.x;
    const int mode = effect.flags.x;
    const std::size_t floats = std::size_t(width) * 4;
    float *row = pixel::scratch(0, floats);
    float *over = pixel::scratch(1, floats);
    float *keep = pixel::scratch(2, std::size_t(width));
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        base.loadRow(y, 0, width, row);
        layer.loadRow(y, 0, width, over);
        rows::srgbEncode(row, floats); // negatives mirror the curve
        // How much of the layer shows: amount * mask, or past one
        // 1 - (1 - mask)^amount.
        if (amount <= 1.0f) {
            for (int x = 0; x < width; ++x)
                keep[x] = amount * over[4 * x + 3];
        } else {
            for (int x = 0; x < width; ++x)
                keep[x] = pixel::positive(1.0f - over[4 * x + 3]);
            rows::power(keep, std::size_t(width), amount);
            for (int x = 0; x < width; ++x)
                keep[x] = 1.0f - keep[x];
        }
        for (int x = 0; x < width; ++x) {
            float *p = row + 4 * x;
            const float *l = over + 4 * x;
            const float la = l[3];
            const float k = keep[x];
            for (int c = 0; c < 3; ++c) {
                const float a = p[c];
                const float colour = la > 0.00001f ? l[c] / la : 0.0f;
                if (mode == 0)
                    p[c] = a + std::max(colour - a, 0.0f) * k;
                else if (mode == 1)
                    p[c] = a + colour * k * std::max(1.0f - a, 0.0f);
                else
                    p[c] = a + l[c] * amount;
            }
        }
        rows::srgbDecode(row, floats); // back to linear, negatives mirrored
        for (int x = 0; x < width; ++x)
            row[4 * x + 3] = 1.0f;
        dst.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
