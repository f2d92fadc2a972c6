// Resources, steps and runs of the GPU decoder.

#include "raw/gpu/GpuDecoder.h"

#include "platform/ThrowError.h"
#include "shaders/graph/QRhiExecutor.h"

#include <algorithm>
#include <limits>

namespace {

compute::PixelFormat formatOf(GpuDecoder::Format format)
{
    return format == GpuDecoder::Format::R32f ? compute::PixelFormat::R32F : compute::PixelFormat::RGBA32F;
}

} // namespace

GpuDecoder::GpuDecoder(QRhi *rhi) : m_graph(std::make_unique<compute::Graph>(compute::makeQRhiExecutor(rhi)))
{
}

GpuDecoder::~GpuDecoder() = default;

// Starts from nothing even if an earlier decode left something behind, and sets the seconds back
// so that they count for one decode.
void GpuDecoder::startDecode()
{
    endDecode();
    m_gpuSeconds = 0.0;
    m_graph->reset();
    m_runFrom = 0;
}

void GpuDecoder::endDecode()
{
    // Rewinding and trimming the pools frees the decode's buffers; its
    // textures go with it.
    m_graph->reset();
    m_graph->trim();
    // The textures belong to the graph but are listed here for release, so pointers from texture()
    // are dead after this call.
    for (compute::Image *texture : m_textures)
        m_graph->release(texture);
    m_textures.clear();
    m_runFrom = 0;
}

// The caller does not own the result; it stays valid until endDecode. The texture is listed only
// once it exists, so a failure leaves no null in the list.
compute::Image *GpuDecoder::texture(Format format, QSize size, bool storage)
{
    compute::Image *made = m_graph->ownedImage(formatOf(format), size, storage, "decode");
    if (!made)
        throwError(QStringLiteral("cannot make a texture of %1 x %2").arg(size.width()).arg(size.height()));
    m_textures.push_back(made);
    return made;
}

compute::Buffer *GpuDecoder::buffer(const void *data, int64_t bytes)
{
    // Checked while still signed: cast to size_t, a negative count would become enormous.
    if (bytes < 0 || bytes > std::numeric_limits<int>::max() - 16)
        throwError(QStringLiteral("cannot make a buffer"));
    return m_graph->buffer(data, std::size_t(bytes));
}

void GpuDecoder::upload(compute::Image *texture, const void *data, int64_t bytes)
{
    // The upload copies a whole texture's worth of bytes: fewer would be read past.
    const QSize size = texture->size();
    if (bytes < 0 || std::size_t(bytes) != texture->bytes())
        throwError(QStringLiteral("the data does not fit a texture of %1 x %2")
                       .arg(size.width())
                       .arg(size.height()));
    m_graph->upload(texture, data, std::size_t(bytes));
}

compute::Buffer *GpuDecoder::uniforms(const void *contents, int bytes)
{
    return m_graph->uniforms(contents, std::size_t(std::max(bytes, 0)));
}

compute::Binding GpuDecoder::sampled(int binding, compute::Image *texture)
{
    return compute::sampledImage(binding, texture);
}

compute::Binding GpuDecoder::written(int binding, compute::Image *texture)
{
    return compute::imageStore(binding, texture);
}

compute::Binding GpuDecoder::readBuffer(int binding, compute::Buffer *buffer)
{
    return compute::bufferLoad(binding, buffer);
}

compute::Binding GpuDecoder::uniformBlock(int binding, compute::Buffer *buffer)
{
    return compute::uniformBuffer(binding, buffer);
}

// Callers count groups while the graph wants pixels, so 7 groups are passed as 112, which is 7
// groups of 16 again.
void GpuDecoder::dispatch(const QByteArray &shader, const std::vector<compute::Binding> &bindings,
                          int groupsX, int groupsY)
{
    // The graph dispatches over a size in 16 x 16 groups.
    m_graph->dispatch(shader, bindings, QSize(groupsX * 16, groupsY * 16));
}

// Runs the steps recorded since the last run and fills the given readbacks. The answer is the
// total since startDecode, not the time of this run alone.
double GpuDecoder::run(const Readbacks &readbacks)
{
    std::vector<compute::ImageReadback> images;
    images.reserve(readbacks.size());
    for (const auto &[texture, result] : readbacks)
        images.push_back({texture, result});
    const std::size_t first = m_runFrom;
    // Moved on before running, so the next run starts behind these steps: after a run of 5 steps,
    // with 12 recorded in all, it begins at step 5.
    m_runFrom = m_graph->stepCount();
    // At least 1, even when nothing was recorded since the last run.
    m_lastRunPasses = int(std::max<std::size_t>(1, m_runFrom - first));
    m_gpuSeconds += m_graph->run(images, first);
    return m_gpuSeconds;
}

// One pass in one direction; a full blur takes two calls with a texture in between. The mode tells
// the kernel how to use aux, as the sharpening does.
void GpuDecoder::blur(compute::Image *src, compute::Image *dst, const std::vector<float> &taps, int direction,
                      int mode, compute::Image *aux)
{
    // An odd count gives the kernel a middle tap, and the even check also turns away an empty
    // list. Seven taps fit the block's eight floats.
    if (taps.size() % 2 == 0 || taps.size() > 7)
        throwError(QStringLiteral("a blur of more than 7 taps, or of an even number"));
    struct {
        float taps[8];
        int32_t params[4];
    } block{};
    std::copy(taps.begin(), taps.end(), block.taps);
    // The reach to either side of the middle: 7 taps give 3, 3 give 1 and a single one gives 0.
    block.params[0] = int32_t(taps.size() - 1) / 2;
    block.params[1] = direction;
    block.params[2] = mode;
    static_assert(sizeof(block) == 48);
    compute::Buffer *ubuf = uniforms(&block, sizeof(block));
    const QSize size = dst->size();
    // The second image binding has to be filled even without aux, so the source stands in for it.
    dispatch("raw_blur",
             {sampled(0, src), sampled(1, aux ? aux : src), written(2, dst), uniformBlock(3, ubuf)},
             (size.width() + 15) / 16, (size.height() + 15) / 16);
}

// A square mean as two passes, through tmp, whose contents are lost. It must be a different
// texture from src and dst, as a pass cannot read what it is writing.
void GpuDecoder::box(compute::Image *src, compute::Image *dst, compute::Image *tmp, int radius)
{
    const int32_t rows[4] = {radius, 0, 0, 0};
    const int32_t columns[4] = {radius, 1, 0, 0};
    const QSize tmpSize = tmp->size();
    dispatch("raw_box", {sampled(0, src), written(1, tmp), uniformBlock(2, uniforms(rows))},
             (tmpSize.width() + 15) / 16, (tmpSize.height() + 15) / 16);
    const QSize dstSize = dst->size();
    dispatch("raw_box", {sampled(0, tmp), written(1, dst), uniformBlock(2, uniforms(columns))},
             (dstSize.width() + 15) / 16, (dstSize.height() + 15) / 16);
}
