// C++ body of effects_light_combine.comp: glow and halation layers added to
// the picture with a soft add that approaches 1 without passing it.
#include "shaders/blocks/PassBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowTransfer.h"

namespace compute::kernels {

HALVEX_ROW_LOOP void effects_light_combine(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &base = d.sampled(0);
    const EffectBlock &effect = d.uniform<EffectBlock>(5);
    const CpuImage &dst = d.storageImage(4);
    const bool glowOn = effect.flags.x != 0;
    const bool halationOn = effect.flags.y != 0;
    const bool keepHighlights = halationOn && effect.flags.z != 0;
    // Layers that are off are not read, as on the device.
    const CpuImage *original = keepHighlights ? &d.sampled(1) : nullptr;
    const CpuImage *glow = glowOn ? &d.sampled(2) : nullptr;
    const CpuImage *halation = halationOn ? &d.sampled(3) : nullptr;
    const int width = std::min(d.size.width(), dst.width);
    const int rows = std::min(lastRow, dst.height);
    for (const CpuImage *input : {&base, original, glow, halation})
        if (input)
            pixel::requireCovers(*input, width, rows);
    const std::size_t floats = std::size_t(width) * 4;
    float *row = pixel::scratch(0, floats);
    float *o = pixel::scratch(1, floats);
    float *g = pixel::scratch(2, floats);
    float *h = pixel::scratch(3, floats);
    float *fall = o; // e^(-e / r) per value, once the original's row is read
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        base.loadRow(y, 0, width, row);
        if (original)
            original->loadRow(y, 0, width, o);
        if (glow)
            glow->loadRow(y, 0, width, g);
        if (halation)
            halation->loadRow(y, 0, width, h);
        // The light each value gets, e = glow + halation, then the soft add
        // 1 - r e^(-e / r) with r = 1 - value, where there is light and room.
        for (int x = 0; x < width; ++x) {
            float keep = 1.0f;
            if (original) {
                const float *q = o + 4 * x;
                keep = 1.0f -
                       pixel::ramp(0.2126f * q[0] + 0.7152f * q[1] + 0.0722f * q[2], effect.a.z, effect.a.w);
            }
            for (int c = 0; c < 3; ++c) {
                float e = 0.0f;
                if (glow)
                    e = g[4 * x + c] * effect.a.x;
                if (halation)
                    e += h[4 * x + c] * effect.a.y * keep;
                g[4 * x + c] = e;
            }
        }
        for (std::size_t i = 0; i < floats; ++i) {
            const float r = 1.0f - row[i];
            fall[i] = g[i] > 0.0f && r > 0.0001f ? -g[i] / r : 0.0f;
        }
        rows::exp(fall, floats);
        for (int x = 0; x < width; ++x) {
            float *p = row + 4 * x;
            for (int c = 0; c < 3; ++c) {
                const float e = g[4 * x + c], r = 1.0f - p[c];
                if (e > 0.0f && r > 0.0001f)
                    p[c] = 1.0f - r * fall[4 * x + c];
            }
            p[3] = 1.0f;
        }
        dst.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
