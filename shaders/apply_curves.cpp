// C++ body of apply_curves.comp: point curves looked up on encoded values,
// in place, with an optional luma curve after the three colour curves.
#include "shaders/blocks/FinishBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"
#include "shaders/cpu/RowTransfer.h"

namespace compute::kernels {

namespace {

struct Curves {
    const float *table;
    int samples;
    bool gamma18;

    // Encodes count values, all at least 0, in place.
    void encode(float *v, std::size_t count) const
    {
        if (gamma18)
            rows::power(v, count, 0.55531454f);
        else
            rows::srgbEncode(v, count);
    }

    // Decodes count values in place. Values below 0 (a table may hold them)
    // take the device's road: linear below the sRGB knee, pow otherwise.
    void decode(float *v, std::size_t count) const
    {
        if (std::any_of(v, v + count, [](float e) { return e < 0.0f; })) {
            for (std::size_t i = 0; i < count; ++i)
                v[i] = gamma18 ? pixel::gamma18Decode(v[i]) : pixel::srgbDecode(v[i]);
        } else if (gamma18) {
            rows::power(v, count, 1.80078125f);
        } else {
            rows::srgbDecode(v, count);
        }
    }

    // The curve's value at encoded e, clamped to 0..1 first.
    float lookup(int curve, float e) const
    {
        const float x = pixel::clamp01(e) * float(samples - 1);
        const int i = std::min(int(std::floor(x)), samples - 2);
        const float f = x - float(i);
        const float *t = table + std::size_t(curve) * std::size_t(samples) + std::size_t(i);
        return pixel::mixf(t[0], t[1], f);
    }
};

} // namespace

void apply_curves(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &print = d.storageImage(0);
    const CpuBuffer &table = d.storage(1);
    const CurvesBlock &block = d.uniform<CurvesBlock>(2);
    const bool withLuma = block.modes.z == 1;
    const Curves curves{table.as<float>(), block.modes.y, block.modes.x == 2};
    if (curves.samples < 2 ||
        table.count<float>() / std::size_t(curves.samples) < std::size_t(withLuma ? 4 : 3))
        throw std::runtime_error("a curve table is shorter than its curves");
    const int width = std::min(d.size.width(), print.width);
    const std::size_t floats = std::size_t(width) * 4;
    float *row = pixel::scratch(0, floats);
    float *rgb = pixel::scratch(1, floats);
    float *luma = pixel::scratch(2, std::size_t(width));
    float *luma2 = pixel::scratch(3, std::size_t(width));
    for (int y = firstRow; y < lastRow && y < print.height; ++y) {
        print.loadRow(y, 0, width, row);
        // Each channel through its curve: encode, look up, decode; alpha is
        // carried along and restored from the row.
        for (std::size_t i = 0; i < floats; ++i)
            rgb[i] = pixel::positive(row[i]);
        curves.encode(rgb, floats);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[4 * x + c] = curves.lookup(c, rgb[4 * x + c]);
        curves.decode(rgb, floats);
        if (withLuma) {
            for (int x = 0; x < width; ++x) {
                const float *p = rgb + 4 * x;
                luma[x] = 0.2126f * pixel::positive(p[0]) + 0.7152f * pixel::positive(p[1]) +
                          0.0722f * pixel::positive(p[2]);
                luma2[x] = luma[x];
            }
            curves.encode(luma2, std::size_t(width));
            for (int x = 0; x < width; ++x)
                luma2[x] = curves.lookup(3, luma2[x]);
            curves.decode(luma2, std::size_t(width));
            for (int x = 0; x < width; ++x) {
                float *p = rgb + 4 * x;
                const float Y = luma[x], Y2 = luma2[x];
                for (int c = 0; c < 3; ++c)
                    p[c] = Y > 0.000001f ? p[c] * (Y2 / Y) : Y2;
                const float top = std::max(p[0], std::max(p[1], p[2]));
                if (top > 1.0f) { // bring an over-range colour back towards white, keeping Y2
                    const float t = pixel::clamp01((Y2 - Y2 / top) / std::max(1.0f - Y2 / top, 0.000001f));
                    for (int c = 0; c < 3; ++c)
                        p[c] = pixel::mixf(p[c] / top, 1.0f, t);
                }
            }
        }
        for (int x = 0; x < width; ++x)
            std::copy(rgb + 4 * x, rgb + 4 * x + 3, row + 4 * x);
        print.storeRow(y, 0, width, row);
    }
}

} // namespace compute::kernels
