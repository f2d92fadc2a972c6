// C++ body of effects_bloom_composite.comp: the blurred bloom layer laid on
// the picture in sRGB-encoded values (lighten, screen or add), back to linear.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

namespace compute::kernels {

namespace {

float toSRGB(float v)
{
    const float e = pixel::srgbEncode(std::abs(v));
    return v < 0.0f ? -e : e;
}

float toLinear(float v)
{
    const float e = pixel::srgbDecode(std::abs(v));
    return v < 0.0f ? -e : e;
}

} // namespace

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
    float *row = pixel::scratch(0, std::size_t(width) * 4);
    float *over = pixel::scratch(1, std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        base.loadRow(y, 0, width, row);
        layer.loadRow(y, 0, width, over);
        for (int x = 0; x < width; ++x) {
            float *p = row + 4 * x;
            const float *l = over + 4 * x;
            const float la = l[3];
            const float k =
                amount <= 1.0f ? amount * la : 1.0f - std::pow(pixel::positive(1.0f - la), amount);
            for (int c = 0; c < 3; ++c) {
                const float a = toSRGB(p[c]);
                const float colour = la > 0.00001f ? l[c] / la : 0.0f;
                float o;
                if (mode == 0)
                    o = a + std::max(colour - a, 0.0f) * k;
                else if (mode == 1)
                    o = a + colour * k * std::max(1.0f - a, 0.0f);
                else
                    o = a + l[c] * amount;
                p[c] = toLinear(o);
            }
            p[3] = 1.0f;
        }
        dst.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
