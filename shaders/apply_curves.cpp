// C++ body of apply_curves.comp: point curves looked up on encoded values,
// in place, with an optional luma curve after the three colour curves.
#include "shaders/blocks/FinishBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

namespace compute::kernels {

namespace {

struct Curves {
    const float *table;
    int samples;
    bool gamma18;

    float encode(float v) const { return gamma18 ? pixel::gamma18Encode(v) : pixel::srgbEncode(v); }
    float decode(float v) const { return gamma18 ? pixel::gamma18Decode(v) : pixel::srgbDecode(v); }

    // e in [0, 1].
    float lookup(int curve, float e) const
    {
        const float x = e * float(samples - 1);
        const int i = std::min(int(std::floor(x)), samples - 2);
        const float f = x - float(i);
        const float *t = table + std::size_t(curve) * std::size_t(samples) + std::size_t(i);
        return pixel::mixf(t[0], t[1], f);
    }

    float apply(int curve, float v) const { return decode(lookup(curve, pixel::clamp01(encode(v)))); }
};

} // namespace

void apply_curves(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &print = d.storageImage(0);
    const CpuBuffer &table = d.storage(1);
    const CurvesBlock &block = d.uniform<CurvesBlock>(2);
    const bool luma = block.modes.z == 1;
    const Curves curves{table.as<float>(), block.modes.y, block.modes.x == 2};
    if (curves.samples < 2 || table.count<float>() / std::size_t(curves.samples) < std::size_t(luma ? 4 : 3))
        throw std::runtime_error("a curve table is shorter than its curves");
    const int width = std::min(d.size.width(), print.width);
    float *row = pixel::scratch(0, std::size_t(width) * 4);
    for (int y = firstRow; y < lastRow && y < print.height; ++y) {
        print.loadRow(y, 0, width, row);
        for (int x = 0; x < width; ++x) {
            float *p = row + 4 * x;
            float rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = curves.apply(c, pixel::positive(p[c]));
            if (luma) {
                const float Y = 0.2126f * pixel::positive(rgb[0]) + 0.7152f * pixel::positive(rgb[1]) +
                                0.0722f * pixel::positive(rgb[2]);
                const float Y2 = curves.apply(3, Y);
                float scaled[3];
                for (int c = 0; c < 3; ++c)
                    scaled[c] = Y > 0.000001f ? rgb[c] * (Y2 / Y) : Y2;
                const float top = std::max(scaled[0], std::max(scaled[1], scaled[2]));
                if (top > 1.0f) { // bring an over-range colour back towards white, keeping Y2
                    const float t = pixel::clamp01((Y2 - Y2 / top) / std::max(1.0f - Y2 / top, 0.000001f));
                    for (float &v : scaled)
                        v = pixel::mixf(v / top, 1.0f, t);
                }
                std::copy(scaled, scaled + 3, rgb);
            }
            std::copy(rgb, rgb + 3, p);
        }
        print.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
