// Resources, steps and runs of the GPU decoder.

#include "raw/gpu/GpuDecoder.h"

#include "platform/ThrowError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtGui/private/qrhi_p.h>
#include <QtGui/private/qshader_p.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;

QRhiTexture::Format rhiFormat(GpuDecoder::Format format)
{
    return format == GpuDecoder::Format::R32f ? QRhiTexture::R32F : QRhiTexture::RGBA32F;
}

} // namespace

GpuDecoder::GpuDecoder(QRhi *rhi) : m_rhi(rhi)
{
    if (!m_rhi || !m_rhi->isFeatureSupported(QRhi::Compute))
        throwError(QStringLiteral("this GPU backend has no compute shaders"));
}

GpuDecoder::~GpuDecoder()
{
    m_steps.clear();
    m_pendingUniforms.clear();
    if (m_pending)
        m_pending->release();
    m_pipelines.clear();
    m_decodeResources.clear();
    m_lastingResources.clear();
}

template <typename T> T *GpuDecoder::keep(T *resource)
{
    m_decodeResources.emplace_back(resource);
    return resource;
}

void GpuDecoder::startDecode()
{
    endDecode();
    m_gpuSeconds = 0.0;
    m_sampler = keep(m_rhi->newSampler(QRhiSampler::Nearest, QRhiSampler::Nearest, QRhiSampler::None,
                                       QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge));
    if (!m_sampler->create())
        throwError(QStringLiteral("cannot make a sampler"));
}

void GpuDecoder::endDecode()
{
    m_steps.clear();
    m_pendingUniforms.clear();
    if (m_pending) {
        m_pending->release();
        m_pending = nullptr;
    }
    m_decodeResources.clear();
    m_sampler = nullptr;
}

QRhiResourceUpdateBatch *GpuDecoder::pendingBatch()
{
    if (!m_pending) {
        m_pending = m_rhi->nextResourceUpdateBatch();
        if (!m_pending)
            throwError(QStringLiteral("cannot queue an upload"));
    }
    return m_pending;
}

QRhiTexture *GpuDecoder::texture(Format format, QSize size, bool storage)
{
    const auto refuse = [&] {
        throwError(QStringLiteral("cannot make a texture of %1 x %2").arg(size.width()).arg(size.height()));
    };
    const int largest = m_rhi->resourceLimit(QRhi::TextureSizeMax);
    if (size.width() < 1 || size.height() < 1 || size.width() > largest || size.height() > largest)
        refuse();
    const QRhiTexture::Flags flags = storage ? QRhiTexture::UsedWithLoadStore : QRhiTexture::Flags();
    QRhiTexture *texture = keep(m_rhi->newTexture(rhiFormat(format), size, 1, flags));
    if (!texture->create())
        refuse();
    return texture;
}

QRhiBuffer *GpuDecoder::buffer(const void *data, int64_t bytes)
{
    if (bytes < 0 || bytes > std::numeric_limits<int>::max() - 16)
        throwError(QStringLiteral("cannot make a buffer"));
    const int size = std::max<int>(16, int(bytes));
    QRhiBuffer *buffer = keep(m_rhi->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::StorageBuffer, size));
    if (!buffer->create())
        throwError(QStringLiteral("cannot make a buffer"));
    QByteArray contents(size, '\0');
    if (bytes > 0)
        std::memcpy(contents.data(), data, size_t(bytes));
    pendingBatch()->uploadStaticBuffer(buffer, 0, size, contents.constData());
    return buffer;
}

void GpuDecoder::upload(QRhiTexture *texture, const void *data, int64_t bytes)
{
    // The upload copies a whole texture's worth of bytes: fewer would be read past.
    const QSize size = texture->pixelSize();
    const int64_t texel = texture->format() == QRhiTexture::R32F ? 4 : 16;
    if (bytes != int64_t(size.width()) * int64_t(size.height()) * texel)
        throwError(QStringLiteral("the data does not fit a texture of %1 x %2")
                       .arg(size.width())
                       .arg(size.height()));
    const QRhiTextureSubresourceUploadDescription image(
        QByteArray(static_cast<const char *>(data), qsizetype(bytes)));
    pendingBatch()->uploadTexture(texture, QRhiTextureUploadDescription({0, 0, image}));
}

QRhiBuffer *GpuDecoder::uniforms(const void *contents, int bytes)
{
    QRhiBuffer *buffer = keep(m_rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, bytes));
    if (!buffer->create())
        throwError(QStringLiteral("cannot make a uniform buffer"));
    m_pendingUniforms.emplace_back(buffer, QByteArray(static_cast<const char *>(contents), bytes));
    return buffer;
}

QRhiShaderResourceBinding GpuDecoder::sampled(int binding, QRhiTexture *texture) const
{
    return QRhiShaderResourceBinding::sampledTexture(binding, kCompute, texture, m_sampler);
}

QRhiShaderResourceBinding GpuDecoder::written(int binding, QRhiTexture *texture)
{
    return QRhiShaderResourceBinding::imageStore(binding, kCompute, texture, 0);
}

QRhiShaderResourceBinding GpuDecoder::readBuffer(int binding, QRhiBuffer *buffer)
{
    return QRhiShaderResourceBinding::bufferLoad(binding, kCompute, buffer);
}

QRhiShaderResourceBinding GpuDecoder::uniformBlock(int binding, QRhiBuffer *buffer)
{
    return QRhiShaderResourceBinding::uniformBuffer(binding, kCompute, buffer);
}

QRhiComputePipeline *GpuDecoder::pipelineFor(const QByteArray &shader,
                                             const QList<QRhiShaderResourceBinding> &bindings)
{
    if (const auto found = m_pipelines.find(shader); found != m_pipelines.end())
        return found->second;

    // Built aside and entered in the cache only once it works, so that a
    // failed build is tried afresh rather than reused.
    std::unique_ptr<QRhiShaderResourceBindings> layout(m_rhi->newShaderResourceBindings());
    layout->setBindings(bindings.cbegin(), bindings.cend());
    if (!layout->create())
        throwError(QStringLiteral("cannot lay out %1's resources").arg(QString::fromUtf8(shader)));
    std::unique_ptr<QRhiComputePipeline> pipeline(m_rhi->newComputePipeline());

    QFile file(QStringLiteral(":/shaders/%1.comp.qsb").arg(QString::fromUtf8(shader)));
    if (!file.open(QIODevice::ReadOnly))
        throwError(QStringLiteral("no shader %1").arg(QString::fromUtf8(shader)));
    const QShader code = QShader::fromSerialized(file.readAll());
    if (!code.isValid())
        throwError(QStringLiteral("cannot build %1").arg(QString::fromUtf8(shader)));
    pipeline->setShaderStage({QRhiShaderStage::Compute, code});
    pipeline->setShaderResourceBindings(layout.get());
    if (!pipeline->create())
        throwError(QStringLiteral("cannot build %1").arg(QString::fromUtf8(shader)));

    QRhiComputePipeline *built = pipeline.get();
    m_lastingResources.push_back(std::move(layout));
    m_lastingResources.push_back(std::move(pipeline));
    m_pipelines.emplace(shader, built);
    ++m_pipelinesBuilt;
    return built;
}

void GpuDecoder::dispatch(const QByteArray &shader, const QList<QRhiShaderResourceBinding> &bindings,
                          int groupsX, int groupsY)
{
    QRhiShaderResourceBindings *set = keep(m_rhi->newShaderResourceBindings());
    set->setBindings(bindings.cbegin(), bindings.cend());
    if (!set->create())
        throwError(QStringLiteral("cannot bind %1's resources").arg(QString::fromUtf8(shader)));
    QRhiComputePipeline *pipeline = pipelineFor(shader, bindings);
    m_steps.push_back({pipeline, set, groupsX, groupsY});
}

double GpuDecoder::run(const Readbacks &readbacks)
{
    QElapsedTimer timer;
    timer.start();

    QRhiResourceUpdateBatch *batch = pendingBatch();
    m_pending = nullptr;
    for (const auto &[buffer, bytes] : m_pendingUniforms)
        batch->updateDynamicBuffer(buffer, 0, int(bytes.size()), bytes.constData());
    m_pendingUniforms.clear();
    QRhiResourceUpdateBatch *download = nullptr;
    if (!readbacks.empty()) {
        download = m_rhi->nextResourceUpdateBatch();
        if (!download) {
            batch->release();
            throwError(QStringLiteral("cannot queue a readback"));
        }
        for (const auto &[texture, result] : readbacks)
            download->readBackTexture(QRhiReadbackDescription(texture), result);
    }

    QRhiCommandBuffer *cb = nullptr;
    if (m_rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess) {
        batch->release();
        if (download)
            download->release();
        m_steps.clear();
        throwError(QStringLiteral("cannot start a frame"));
    }
    // A texture written as a storage image may not be sampled in the same
    // pass, so every step after the first gets a pass of its own.
    cb->beginComputePass(batch);
    m_lastRunPasses = 1;
    for (size_t i = 0; i < m_steps.size(); ++i) {
        if (i > 0 && m_passPerStep) {
            cb->endComputePass();
            cb->beginComputePass();
            ++m_lastRunPasses;
        }
        const Step &step = m_steps[i];
        cb->setComputePipeline(step.pipeline);
        cb->setShaderResources(step.bindings);
        cb->dispatch(step.groupsX, step.groupsY, 1);
    }
    m_steps.clear();
    cb->endComputePass(download);
    // A frame that failed leaves its readbacks unfilled: never report them as a result.
    if (m_rhi->endOffscreenFrame() != QRhi::FrameOpSuccess || m_rhi->finish() != QRhi::FrameOpSuccess)
        throwError(QStringLiteral("the GPU could not finish a frame"));
    m_gpuSeconds += double(timer.nsecsElapsed()) / 1e9;
    return m_gpuSeconds;
}

void GpuDecoder::blur(QRhiTexture *src, QRhiTexture *dst, const std::vector<float> &taps, int direction,
                      int mode, QRhiTexture *aux)
{
    if (taps.size() % 2 == 0 || taps.size() > 7)
        throwError(QStringLiteral("a blur of more than 7 taps, or of an even number"));
    struct {
        float taps[8];
        int32_t params[4];
    } block{};
    std::copy(taps.begin(), taps.end(), block.taps);
    block.params[0] = int32_t(taps.size() - 1) / 2;
    block.params[1] = direction;
    block.params[2] = mode;
    static_assert(sizeof(block) == 48);
    QRhiBuffer *ubuf = uniforms(&block, sizeof(block));
    const QSize size = dst->pixelSize();
    dispatch("raw_blur",
             {sampled(0, src), sampled(1, aux ? aux : src), written(2, dst), uniformBlock(3, ubuf)},
             (size.width() + 15) / 16, (size.height() + 15) / 16);
}

void GpuDecoder::box(QRhiTexture *src, QRhiTexture *dst, QRhiTexture *tmp, int radius)
{
    const int32_t rows[4] = {radius, 0, 0, 0};
    const int32_t columns[4] = {radius, 1, 0, 0};
    const QSize tmpSize = tmp->pixelSize();
    dispatch("raw_box", {sampled(0, src), written(1, tmp), uniformBlock(2, uniforms(rows))},
             (tmpSize.width() + 15) / 16, (tmpSize.height() + 15) / 16);
    const QSize dstSize = dst->pixelSize();
    dispatch("raw_box", {sampled(0, tmp), written(1, dst), uniformBlock(2, uniforms(columns))},
             (dstSize.width() + 15) / 16, (dstSize.height() + 15) / 16);
}
