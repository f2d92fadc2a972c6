// C++ body of film_grain_layer.comp: one layer of grain noise in density. A
// normal value per pixel and channel from a stateless integer hash of the
// pixel's place in the whole picture (the same hash as the GLSL, so both
// roads draw the same pattern), scaled by the granularity the stock shows at
// the pixel's density. The row work is in cpu/GrainNoise.cpp.
#include "shaders/blocks/GrainBlocks.h"
#include "shaders/cpu/GrainNoise.h"
#include "shaders/cpu/RowAccess.h"

namespace compute::kernels {

void film_grain_layer(const CpuDispatch &d, int firstRow, int lastRow)
{
    const CpuImage &clean = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const GrainLayerBlock &block = d.uniform<GrainLayerBlock>(2);
    const CpuBuffer &selwyn = d.storage(3);
    const int width = rows::widthOf(d, dst);
    const int end = rows::endOf(d, dst, lastRow);
    if (firstRow >= end || width <= 0)
        return;
    rows::requireCovers(clean, width, end);
    const int samples = int(block.ids.w);
    const std::uint32_t l = block.ids.z;
    if (samples < 2 || l > 2 || selwyn.count<float>() < std::size_t(samples) * 9)
        throw std::runtime_error("the grain's granularity table is shorter than its sample count");

    grain::Layer layer;
    layer.top[0] = rows::maxOf(block.tableTop.x, 0.0001f);
    layer.top[1] = rows::maxOf(block.tableTop.y, 0.0001f);
    layer.top[2] = rows::maxOf(block.tableTop.z, 0.0001f);
    layer.scaleY = block.scale.y;
    layer.scaleX = block.scale.x;
    layer.amount = block.scale.z;
    layer.tone = block.scale.w;
    layer.positive = block.origin.z != 0u;
    layer.monochrome = block.ids.y != 0u;
    for (std::uint32_t c = 0; c < 3; ++c)
        layer.keys[c] = block.ids.x + c * 7919u + l * 104729u;
    layer.layer = l;
    layer.samples = samples;
    layer.selwyn = selwyn.as<float>();
    layer.originX = block.origin.x;
    layer.originY = block.origin.y;

    thread_local std::vector<float> s0, s1;
    for (int y = firstRow; y < end; ++y) {
        const float *in = rows::read(clean, y, width, s0);
        float *o = rows::target(dst, y, width, s1);
        grain::layerRow(layer, y, in, width, o);
        rows::commit(dst, y, width, o);
    }
}

} // namespace compute::kernels
