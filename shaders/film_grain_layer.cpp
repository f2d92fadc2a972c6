// C++ body of film_grain_layer.comp: one layer of grain noise in density. A
// normal value per pixel and channel from a stateless integer hash of the
// pixel's place in the whole picture (the same hash as the GLSL, so both
// roads draw the same pattern), scaled by the granularity the stock shows at
// the pixel's density.
#include "shaders/blocks/GrainBlocks.h"
#include "shaders/cpu/GrainNoise.h"
#include "shaders/cpu/RowAccess.h"

#include <cmath>

namespace compute::kernels {

void film_grain_layer(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &clean = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const GrainLayerBlock &layer = d.uniform<GrainLayerBlock>(2);
    const CpuBuffer &selwynBuffer = d.storage(3);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    if (firstRow >= end || width <= 0)
        return;
    rows::requireCovers(clean, width, end);
    const int samples = int(layer.ids.w);
    const std::uint32_t l = layer.ids.z;
    if (samples < 2 || l > 2 || selwynBuffer.count<float>() < std::size_t(samples) * 9)
        throw std::runtime_error("the grain's granularity table is shorter than its sample count");
    const float *selwyn = selwynBuffer.as<float>();
    const float top[3] = {rows::maxOf(layer.tableTop.x, 0.0001f), rows::maxOf(layer.tableTop.y, 0.0001f),
                          rows::maxOf(layer.tableTop.z, 0.0001f)};
    const bool toneOn = layer.scale.w != 0.0f;
    const bool positive = layer.origin.z != 0u;
    const bool monochrome = layer.ids.y != 0u;
    // The hash keys of the three channels.
    const std::uint32_t keys[3] = {layer.ids.x + l * 104729u, layer.ids.x + 7919u + l * 104729u,
                                   layer.ids.x + 2u * 7919u + l * 104729u};

    thread_local std::vector<float> s0, s1, sigmas, normals;
    float *sigma = rows::grow(sigmas, std::size_t(width) * 3);
    float *normal = rows::grow(normals, std::size_t(width) * 3);
    for (int y = firstRow; y < end; ++y) {
        const float *in = rows::read(clean, y, width, s0);
        // Granularity at each pixel's density, per channel (planar: channel c at c * width).
        for (int x = 0; x < width; ++x) {
            const float *p = in + std::size_t(x) * 4;
            float position[3];
            for (int c = 0; c < 3; ++c)
                position[c] = rows::clampOf(rows::maxOf(p[c], 0.0f) / top[c], 0.0f, 1.0f);
            float byTone = 1.0f;
            if (toneOn) {
                const float t = (position[0] + position[1] + position[2]) / 3.0f;
                const float dark = positive ? (t - 0.3f) / 0.15f : (0.36f - t) / 0.12f;
                byTone = std::exp2(layer.scale.w * rows::clampOf(dark, -1.0f, 1.0f));
            }
            for (int c = 0; c < 3; ++c) {
                const float at = position[c] * float(samples - 1);
                const int i = std::min(int(std::floor(at)), samples - 2);
                const std::size_t k = std::size_t(c * samples + i) * 3 + l;
                const float s = selwyn[k] + (selwyn[k + 3] - selwyn[k]) * (at - float(i));
                float g = std::sqrt(rows::maxOf(s, 0.0f) * layer.scale.y / layer.scale.x) * layer.scale.z;
                if (toneOn)
                    g *= byTone;
                sigma[std::size_t(c) * std::size_t(width) + std::size_t(x)] = g;
            }
        }
        const std::uint32_t hy = std::uint32_t(y) + layer.origin.y;
        const std::uint32_t hx = layer.origin.x;
        grain::normals(hx, hy, keys[0], width, normal);
        if (!monochrome) {
            grain::normals(hx, hy, keys[1], width, normal + width);
            grain::normals(hx, hy, keys[2], width, normal + 2 * std::size_t(width));
        }
        float *o = rows::target(dst, y, width, s1);
        const float *n1 = monochrome ? normal : normal + width;
        const float *n2 = monochrome ? normal : normal + 2 * std::size_t(width);
        for (int x = 0; x < width; ++x) {
            float *q = o + std::size_t(x) * 4;
            q[0] = normal[x] * sigma[x];
            q[1] = n1[x] * sigma[std::size_t(width) + std::size_t(x)];
            q[2] = n2[x] * sigma[2 * std::size_t(width) + std::size_t(x)];
            q[3] = 1.0f;
        }
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
