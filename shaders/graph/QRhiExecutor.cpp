/*
 * Runs recorded compute steps through Qt's QRhi. Recording turns each step into a pipeline, built
 * once per kernel from its embedded shader, and a binding set, reused from the previous recording
 * where kernel and bindings match. Uploads gather in one pending batch and uniform bytes wait in
 * their buffer's payload; run() submits both ahead of the first dispatch, gives each step its own
 * pass, then reads results back. A recording goes from beginRecording through record, once per
 * step, to endRecording, and run() must be given the same steps in the same order. runAside and
 * uploadNow use frames of their own and leave the recording alone.
 */
#include "shaders/graph/QRhiExecutor.h"

#include "platform/ThrowError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtGui/private/qrhi_p.h>
#include <QtGui/private/qshader_p.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace compute {
namespace {

constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;

QString named(const char *text, const QByteArray &kernel)
{
    return QString::fromUtf8(text).arg(QString::fromUtf8(kernel));
}

QRhiTexture::Format rhiFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::RGBA32F:
        return QRhiTexture::RGBA32F;
    case PixelFormat::RGBA16F:
        return QRhiTexture::RGBA16F;
    case PixelFormat::RGBA8:
        return QRhiTexture::RGBA8;
    case PixelFormat::R32F:
        return QRhiTexture::R32F;
    case PixelFormat::R16F:
        return QRhiTexture::R16F;
    case PixelFormat::R8:
        return QRhiTexture::R8;
    case PixelFormat::R16:
        return QRhiTexture::R16;
    }
    return QRhiTexture::RGBA32F;
}

// The format a kernel's storage image declares, where the graph uses it.
bool formatOf(QShaderDescription::ImageFormat declared, PixelFormat *format)
{
    switch (declared) {
    case QShaderDescription::ImageFormatRgba32f:
        *format = PixelFormat::RGBA32F;
        return true;
    case QShaderDescription::ImageFormatRgba16f:
        *format = PixelFormat::RGBA16F;
        return true;
    case QShaderDescription::ImageFormatRgba8:
        *format = PixelFormat::RGBA8;
        return true;
    case QShaderDescription::ImageFormatR8:
        *format = PixelFormat::R8;
        return true;
    case QShaderDescription::ImageFormatR32f:
        *format = PixelFormat::R32F;
        return true;
    case QShaderDescription::ImageFormatR16f:
        *format = PixelFormat::R16F;
        return true;
    case QShaderDescription::ImageFormatR16:
        *format = PixelFormat::R16;
        return true;
    // *format stays untouched here. layoutOf then lists the image without a format, and
    // checkBindings accepts any image format at that binding.
    default:
        return false;
    }
}

// What a kernel's reflection declares.
KernelLayout layoutOf(const QShader &code)
{
    KernelLayout layout;
    layout.found = true;
    // True when the shader package holds SPIR-V under exactly this key: version 100, that is
    // SPIR-V 1.0, in the standard variant.
    layout.spirv = code.availableShaders().contains(QShaderKey(QShader::SpirvShader, QShaderVersion(100)));
    const QShaderDescription description = code.description();
    const std::array<uint, 3> local = description.computeShaderLocalSize();
    layout.localSize = {int(local[0]), int(local[1]), int(local[2])};
    for (const QShaderDescription::UniformBlock &block : description.uniformBlocks())
        layout.uniformBlocks[block.binding] = block.size;
    for (const QShaderDescription::InOutVariable &sampled : description.combinedImageSamplers())
        layout.sampledImages.insert(sampled.binding);
    for (const QShaderDescription::InOutVariable &image : description.storageImages()) {
        DeclaredImage declared{image.binding, std::nullopt};
        PixelFormat format;
        if (formatOf(image.imageFormat, &format))
            declared.format = format;
        layout.storageImages.push_back(declared);
    }
    for (const QShaderDescription::StorageBlock &block : description.storageBlocks())
        layout.storageBuffers.insert(block.binding);
    return layout;
}

struct TexturePayload : Payload {
    std::unique_ptr<QRhiTexture> texture;
};

// Two stages for uniforms: writeUniform replaces the bytes in `uniform`, and writeUniforms copies
// them into `buffer` when a run is put together. For a storage buffer `uniform` stays empty.
struct BufferPayload : Payload {
    std::unique_ptr<QRhiBuffer> buffer;
    QByteArray uniform; // a uniform block's bytes, written at each run that binds it
};

// The whole image's bytes; a volume goes slice by slice (the slice is the
// entry's layer).
QRhiTextureUploadDescription uploadOf(const Image &image, const void *data)
{
    // bytes() covers every slice, so dividing by the depth gives one slice exactly. An RGBA32F
    // volume of 32x32x32 has 524288 bytes, hence slices of 16384, and slice 2 starts at byte
    // 32768. An ordinary image has depth 1 and gets a single entry.
    const std::size_t slice = image.bytes() / std::size_t(image.depth());
    std::vector<QRhiTextureUploadEntry> entries;
    entries.reserve(std::size_t(image.depth()));
    for (int z = 0; z < image.depth(); ++z)
        entries.emplace_back(z, 0,
                             QRhiTextureSubresourceUploadDescription(
                                 static_cast<const char *>(data) + slice * std::size_t(z), quint32(slice)));
    QRhiTextureUploadDescription description;
    description.setEntries(entries.begin(), entries.end());
    return description;
}

// The cast is unchecked: the image must have been given its payload by this executor's make(). A
// null image gives a null texture, which rhiBindings relies on for buffer bindings.
QRhiTexture *textureOf(const Image *image)
{
    return image ? static_cast<TexturePayload *>(image->payload.get())->texture.get() : nullptr;
}

// As with textureOf, the payload must come from this executor's make(), since the cast does not
// check it.
BufferPayload *payloadOf(const Buffer *buffer)
{
    return buffer ? static_cast<BufferPayload *>(buffer->payload.get()) : nullptr;
}

// Releases a resource update batch unless it was handed on.
struct BatchGuard {
    QRhiResourceUpdateBatch *batch = nullptr;
    ~BatchGuard()
    {
        if (batch)
            batch->release();
    }
    // Empties the guard before the batch is handed to QRhi, which takes it over and recycles it;
    // releasing it here as well would give it back twice. A guard without a batch yields null,
    // which QRhi reads as no updates.
    QRhiResourceUpdateBatch *take()
    {
        QRhiResourceUpdateBatch *b = batch;
        batch = nullptr;
        return b;
    }
};

class QRhiExecutor final : public Executor {
public:
    QRhiExecutor(QRhi *rhi, bool owned) : m_rhi(rhi), m_owned(owned)
    {
        // The null back end accepts every call and computes nothing: a render
        // on it would come back black and look like success.
        if (!rhi || rhi->backend() == QRhi::Null || !rhi->isFeatureSupported(QRhi::Compute)) {
            // The destructor does not run for an object whose constructor throws, so an owned
            // device has to be deleted here or it would leak.
            if (owned)
                delete rhi;
            m_rhi = nullptr;
            throwError(QStringLiteral("this GPU backend has no compute shaders"));
        }
        m_nearest.reset(rhi->newSampler(QRhiSampler::Nearest, QRhiSampler::Nearest, QRhiSampler::None,
                                        QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge,
                                        QRhiSampler::Repeat));
        m_linear.reset(rhi->newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                       QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge,
                                       QRhiSampler::Repeat));
        if (!m_nearest->create() || !m_linear->create()) {
            // The samplers belong to the device and must be destroyed before it. Left to the
            // members' own destruction, they would go after the delete below.
            m_nearest.reset();
            m_linear.reset();
            if (owned)
                delete rhi;
            m_rhi = nullptr;
            throwError(QStringLiteral("cannot make the samplers"));
        }
    }

    ~QRhiExecutor() override
    {
        if (m_pending)
            m_pending->release();
        m_prepared.clear();
        m_bindingCache.clear();
        m_kernels.clear();
        m_nearest.reset();
        m_linear.reset();
        if (m_owned)
            delete m_rhi;
    }

    const char *road() const override { return "gpu"; }
    QString deviceName() const override
    {
        return QStringLiteral("%1, %2").arg(QString::fromLatin1(m_rhi->backendName()),
                                            QString::fromUtf8(m_rhi->driverInfo().deviceName));
    }
    int largestImageSide() const override { return m_rhi->resourceLimit(QRhi::TextureSizeMax); }

    void make(Image &image, const QString &failure) override
    {
        auto payload = std::make_unique<TexturePayload>();
        // A volume is made without the load-store flag, so it can be sampled and uploaded but not
        // bound as a storage image. Devices without 3-D textures are refused with the caller's
        // message.
        if (image.depth() > 1) {
            if (!m_rhi->isFeatureSupported(QRhi::ThreeDimensionalTextures))
                throwError(failure);
            payload->texture.reset(m_rhi->newTexture(rhiFormat(image.format()), image.size().width(),
                                                     image.size().height(), image.depth(), 1,
                                                     QRhiTexture::ThreeDimensional));
        } else {
            // QRhi wants load-store use declared when the texture is made, so an image created
            // without storage() cannot be bound later as a kernel's output. The 1 is the sample
            // count: no multisampling.
            payload->texture.reset(
                m_rhi->newTexture(rhiFormat(image.format()), image.size(), 1,
                                  image.storage() ? QRhiTexture::UsedWithLoadStore : QRhiTexture::Flags()));
        }
        if (!payload->texture->create())
            throwError(failure);
        // The payload is attached after create() has succeeded, so a failure leaves the image as
        // it was.
        image.payload = std::move(payload);
    }

    void make(Buffer &buffer, const QString &failure) override
    {
        auto payload = std::make_unique<BufferPayload>();
        const bool uniform = buffer.kind() == Buffer::Kind::Uniform;
        // QRhi takes uniform buffers as Dynamic and does not allow storage buffers to be. That is
        // why storage bytes go through uploadStaticBuffer and uniform bytes through
        // updateDynamicBuffer.
        payload->buffer.reset(m_rhi->newBuffer(
            uniform ? QRhiBuffer::Dynamic : QRhiBuffer::Static,
            uniform ? QRhiBuffer::UniformBuffer : QRhiBuffer::StorageBuffer, quint32(buffer.bytes())));
        if (!payload->buffer->create())
            throwError(failure);
        buffer.payload = std::move(payload);
    }

    void forget(const Image &image) override
    {
        forgetSetsWith([&](const Binding &b) { return b.image == &image; });
    }
    void forget(const Buffer &buffer) override
    {
        forgetSetsWith([&](const Binding &b) { return b.buffer == &buffer; });
    }

    void beginRecording() override
    {
        m_prepared.clear();
        // Sets from the last recording stay in the cache unclaimed. record() claims those that
        // match, and endRecording frees the rest.
        for (CacheEntry &entry : m_bindingCache)
            entry.used = false;
        // A recording abandoned by a failure may have queued uploads into
        // objects that the next trim frees: drop them rather than replay them.
        if (m_recording && m_pending) {
            m_pending->release();
            m_pending = nullptr;
        }
        m_recording = true;
    }

    void endRecording() override
    {
        m_recording = false;
        // If the last recording left five sets and this one claimed four and made one, the cache
        // holds six here and five afterwards. Moving an entry moves its unique_ptr, not the set
        // itself, so the pointers in m_prepared stay valid.
        std::vector<CacheEntry> kept;
        kept.reserve(m_bindingCache.size());
        for (CacheEntry &entry : m_bindingCache)
            if (entry.used)
                kept.push_back(std::move(entry));
        m_bindingCache = std::move(kept);
    }

    void dropSteps() override
    {
        // The steps go along with the sets because they point into them. Pipelines stay in
        // m_kernels, so recording again needs no shader to be loaded or built a second time.
        m_prepared.clear();
        m_bindingCache.clear();
    }

    void upload(Image &image, const void *data) override
    {
        // Queued, not sent: the bytes are copied into the pending batch, which the next run()
        // submits before its first dispatch. The caller may free its data on return.
        pending()->uploadTexture(textureOf(&image), uploadOf(image, data));
    }

    void upload(Buffer &buffer, const void *data) override
    {
        // The batch keeps its own copy of the bytes.
        pending()->uploadStaticBuffer(payloadOf(&buffer)->buffer.get(), data);
    }

    void writeUniform(Buffer &buffer, const void *data) override
    {
        // Keeps a copy on the CPU side and touches no device object, so a finished recording can
        // be run again with new parameters without being recorded again. Writing twice before a
        // run leaves just the second value. data must hold buffer.bytes() bytes.
        payloadOf(&buffer)->uniform = QByteArray(static_cast<const char *>(data), qsizetype(buffer.bytes()));
    }

    void uploadNow(Image &image, const void *data) override
    {
        // A batch of its own, so that uploads waiting in m_pending are neither sent early nor
        // lost. endOffscreenFrame waits for the device, which makes the upload complete on return.
        BatchGuard batch{m_rhi->nextResourceUpdateBatch()};
        if (!batch.batch)
            throwError(QStringLiteral("cannot start a frame"));
        batch.batch->uploadTexture(textureOf(&image), uploadOf(image, data));
        QRhiCommandBuffer *cb = nullptr;
        if (m_rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess || !cb)
            throwError(QStringLiteral("cannot start a frame"));
        cb->resourceUpdate(batch.take());
        if (m_rhi->endOffscreenFrame() != QRhi::FrameOpSuccess)
            throwError(QStringLiteral("cannot finish a frame"));
    }

    void record(const Step &step) override
    {
        // The order matters: rhiBindings rejects missing images and buffers before anything reads
        // them, and kernelFor needs the list to lay out a new pipeline. A step that throws adds
        // nothing to m_prepared, so run() then refuses the recording because the counts differ.
        const std::vector<QRhiShaderResourceBinding> list = rhiBindings(step);
        const Kernel &kernel = kernelFor(step.kernel, list);
        checkBindings(step, kernel);
        QRhiShaderResourceBindings *set = nullptr;
        for (CacheEntry &entry : m_bindingCache) {
            // A set already claimed in this recording is passed over. Two identical dispatches
            // thus get two sets the first time, and the same recording made again claims both,
            // leaving bindingSetsMade() at 2.
            if (!entry.used && entry.kernel == step.kernel && entry.bindings == step.bindings) {
                entry.used = true;
                set = entry.set.get();
                break;
            }
        }
        if (!set) {
            std::unique_ptr<QRhiShaderResourceBindings> made(m_rhi->newShaderResourceBindings());
            made->setBindings(list.begin(), list.end());
            if (!made->create())
                throwError(named("cannot bind %1's resources", step.kernel));
            set = made.get();
            ++m_setsMade;
            m_bindingCache.push_back({step.kernel, step.bindings, std::move(made), true});
        }
        m_prepared.push_back({kernel.pipeline.get(), set});
    }

    double run(const std::vector<Step> &steps, std::size_t firstStep,
               const std::vector<ImageReadback> &images, const std::vector<BufferReadback> &buffers) override
    {
        // m_prepared[i] belongs to steps[i], so unequal counts mean that steps were dropped, or
        // that the caller passes a list other than the recorded one.
        if (m_prepared.size() != steps.size())
            throwError(QStringLiteral("nothing is recorded to run"));
        // forget() clears the set of a step whose image or buffer has gone. Steps before firstStep
        // are not looked at, as they do not run.
        for (std::size_t i = firstStep; i < m_prepared.size(); ++i)
            if (!m_prepared[i].bindings)
                throwError(QStringLiteral("nothing is recorded to run"));
        QElapsedTimer timer;
        timer.start();

        // QRhi keeps the address of each result and fills it in when the frame completes. A
        // std::map does not move its entries as others are added, which a vector could do. An
        // image asked for twice shares one entry.
        std::map<const Image *, QRhiReadbackResult> imageResults;
        std::map<const Buffer *, QRhiBufferReadbackResult> bufferResults;
        QRhiCommandBuffer *cb = nullptr;
        if (m_rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess || !cb)
            throwError(QStringLiteral("cannot start a frame"));
        // Takes over the queued uploads, so they are applied once and the next run starts without
        // them. The guard gives the batch back if anything throws before it is handed on.
        BatchGuard batch{m_pending ? m_pending : m_rhi->nextResourceUpdateBatch()};
        m_pending = nullptr;
        BatchGuard readbacks{images.empty() && buffers.empty() ? nullptr : m_rhi->nextResourceUpdateBatch()};
        if (!batch.batch || (!readbacks.batch && !(images.empty() && buffers.empty()))) {
            // The frame is already open and has to be ended before throwing, or no later frame
            // could begin on this QRhi.
            m_rhi->endOffscreenFrame();
            throwError(QStringLiteral("cannot start a frame"));
        }
        writeUniforms(batch.batch, steps, firstStep);

        // Handing the batch to the first pass makes uploads and uniforms take effect before its
        // dispatch. With firstStep equal to steps.size() nothing is dispatched, yet the uploads
        // and readbacks still happen.
        cb->beginComputePass(batch.take());
        for (std::size_t i = firstStep; i < steps.size(); ++i) {
            // Each dispatch gets a pass of its own: a texture written as a
            // storage image may not be read by a later dispatch of the same pass.
            if (i > firstStep) {
                cb->endComputePass();
                cb->beginComputePass();
            }
            const QSize size = steps[i].size;
            // Rounds up to whole groups, counting on kernels with a local size of 16 by 16: 100x17
            // gives 7 by 2 groups, which cover 112x32 invocations. A kernel can therefore be
            // invoked past the step's size. Negative sides count as zero, and 64 bits keep the
            // added 15 from overflowing.
            const qint64 groupsX = (qint64(std::max(size.width(), 0)) + 15) / 16;
            const qint64 groupsY = (qint64(std::max(size.height(), 0)) + 15) / 16;
            cb->setComputePipeline(m_prepared[i].pipeline);
            cb->setShaderResources(m_prepared[i].bindings);
            // An empty step keeps its pass but dispatches nothing.
            if (groupsX > 0 && groupsY > 0)
                cb->dispatch(int(groupsX), int(groupsY), 1);
        }
        // The readbacks are attached to the end of the last pass, so they see what all the steps
        // have written. Buffers are read whole, from offset 0.
        if (readbacks.batch) {
            for (const ImageReadback &readback : images)
                readbacks.batch->readBackTexture(QRhiReadbackDescription(textureOf(readback.image)),
                                                 &imageResults[readback.image]);
            for (const BufferReadback &readback : buffers) {
                QRhiBuffer *buffer = payloadOf(readback.buffer)->buffer.get();
                readbacks.batch->readBackBuffer(buffer, 0, int(buffer->size()),
                                                &bufferResults[readback.buffer]);
            }
        }
        cb->endComputePass(readbacks.take());

        // A frame that did not complete leaves the readbacks empty or stale.
        const QRhi::FrameOpResult ended = m_rhi->endOffscreenFrame();
        // Both results are collected before either is judged, so the device is idle even when the
        // frame failed.
        const QRhi::FrameOpResult finished = m_rhi->finish();
        if (ended != QRhi::FrameOpSuccess || finished != QRhi::FrameOpSuccess)
            throwError(QStringLiteral("cannot finish a frame"));
        // This road fills `data` whether or not the readback also carries a place or rows, so the
        // pointer must be set.
        for (const ImageReadback &readback : images)
            *readback.data = imageResults[readback.image].data;
        for (const BufferReadback &readback : buffers)
            *readback.data = bufferResults[readback.buffer].data;
        return double(timer.nsecsElapsed()) / 1000000000.0;
    }

    void runAside(const Step &step) override
    {
        const std::vector<QRhiShaderResourceBinding> list = rhiBindings(step);
        const Kernel &kernel = kernelFor(step.kernel, list);
        checkBindings(step, kernel);
        // One set is kept per kernel name, apart from the recording's cache. Repeating a step with
        // the same bindings reuses it; different bindings replace it, once the new set has been
        // created.
        AsideSet &aside = m_asideSets[step.kernel];
        if (!aside.set || aside.bindings != step.bindings) {
            std::unique_ptr<QRhiShaderResourceBindings> made(m_rhi->newShaderResourceBindings());
            made->setBindings(list.begin(), list.end());
            if (!made->create())
                throwError(named("cannot bind %1's resources", step.kernel));
            aside = {step.bindings, std::move(made)};
        }
        BatchGuard batch{m_rhi->nextResourceUpdateBatch()};
        if (!batch.batch)
            throwError(QStringLiteral("cannot start a frame"));
        // Writes the uniforms of this step alone. Uploads queued in m_pending are not sent here:
        // they wait for the next run().
        writeUniforms(batch.batch, {step}, 0);
        QRhiCommandBuffer *cb = nullptr;
        if (m_rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess || !cb)
            throwError(QStringLiteral("cannot start a frame"));
        cb->beginComputePass(batch.take());
        cb->setComputePipeline(kernel.pipeline.get());
        cb->setShaderResources(aside.set.get());
        if (step.size.width() > 0 && step.size.height() > 0)
            cb->dispatch((step.size.width() + 15) / 16, (step.size.height() + 15) / 16, 1);
        cb->endComputePass();
        if (m_rhi->endOffscreenFrame() != QRhi::FrameOpSuccess)
            throwError(QStringLiteral("cannot finish a frame"));
    }

    int pipelineCount() const override { return int(m_kernels.size()); }
    int bindingSetCount() const override { return int(m_bindingCache.size()); }
    int bindingSetsMade() const override { return m_setsMade; }

private:
    // What a kernel's reflection says its bindings must be: uniform block
    // sizes and storage-image formats by binding point.
    struct Kernel {
        std::unique_ptr<QRhiShaderResourceBindings> layout;
        std::unique_ptr<QRhiComputePipeline> pipeline; // goes before the layout it was made from
        std::map<int, int> uniformBytes;
        std::map<int, PixelFormat> imageFormats;
    };
    // The graph's own bindings are kept beside the QRhi set made from them, since they are what
    // record() compares: point, kind, object address and filter.
    struct CacheEntry {
        QByteArray kernel;
        std::vector<Binding> bindings;
        std::unique_ptr<QRhiShaderResourceBindings> set;
        // Claimed by a step of the current recording.
        bool used = false;
    };
    // Borrowed pointers, one pair per recorded step: the pipeline is owned by m_kernels and the
    // set by m_bindingCache. A null set marks a step that can no longer run.
    struct Prepared {
        QRhiComputePipeline *pipeline = nullptr;
        QRhiShaderResourceBindings *bindings = nullptr;
    };
    struct AsideSet {
        std::vector<Binding> bindings;
        std::unique_ptr<QRhiShaderResourceBindings> set;
    };

    QRhiResourceUpdateBatch *pending()
    {
        // Made at the first upload after a run and shared by those that follow, so they are
        // applied in the order they were queued.
        if (!m_pending)
            m_pending = m_rhi->nextResourceUpdateBatch();
        if (!m_pending)
            throwError(QStringLiteral("cannot start a frame"));
        return m_pending;
    }

    // Cached sets are matched by object address. Without this, a new image placed at a freed one's
    // address could be given the set that still refers to the old texture.
    template <class Match> void forgetSetsWith(const Match &match)
    {
        auto refers = [&](const std::vector<Binding> &bindings) {
            return std::any_of(bindings.begin(), bindings.end(), match);
        };
        std::vector<CacheEntry> kept;
        kept.reserve(m_bindingCache.size());
        for (CacheEntry &entry : m_bindingCache) {
            if (!refers(entry.bindings)) {
                kept.push_back(std::move(entry));
                continue;
            }
            // A recorded step that used it can no longer run.
            for (Prepared &step : m_prepared)
                if (step.bindings == entry.set.get())
                    step.bindings = nullptr;
        }
        m_bindingCache = std::move(kept);
        // erase returns the iterator after the removed entry, which keeps the walk valid.
        for (auto it = m_asideSets.begin(); it != m_asideSets.end();)
            it = refers(it->second.bindings) ? m_asideSets.erase(it) : std::next(it);
    }

    void writeUniforms(QRhiResourceUpdateBatch *batch, const std::vector<Step> &steps, std::size_t firstStep)
    {
        // A buffer bound by several steps is written once, before the first dispatch, so all steps
        // of a run see the same bytes in it. Steps that need different values need separate
        // buffers.
        std::vector<const Buffer *> written;
        for (std::size_t i = firstStep; i < steps.size(); ++i) {
            for (const Binding &binding : steps[i].bindings) {
                if (binding.kind != Binding::Kind::Uniform || !binding.buffer ||
                    std::find(written.begin(), written.end(), binding.buffer) != written.end())
                    continue;
                written.push_back(binding.buffer);
                BufferPayload *payload = payloadOf(binding.buffer);
                // A block that writeUniform has never filled is left alone, as there are no bytes
                // to send.
                if (!payload->uniform.isEmpty())
                    batch->updateDynamicBuffer(payload->buffer.get(), 0, int(payload->uniform.size()),
                                               payload->uniform.constData());
            }
        }
    }

    std::vector<QRhiShaderResourceBinding> rhiBindings(const Step &step) const
    {
        std::vector<QRhiShaderResourceBinding> list;
        list.reserve(step.bindings.size());
        for (const Binding &b : step.bindings) {
            // Checked before payloadOf and textureOf are used below: a buffer binding without its
            // buffer would be dereferenced.
            if ((b.isImage() && !b.image) || (!b.isImage() && !b.buffer))
                throwError(named("cannot bind %1's resources", step.kernel));
            QRhiBuffer *buffer = b.isImage() ? nullptr : payloadOf(b.buffer)->buffer.get();
            QRhiTexture *texture = textureOf(b.image);
            switch (b.kind) {
            case Binding::Kind::Uniform:
                list.push_back(QRhiShaderResourceBinding::uniformBuffer(b.point, kCompute, buffer));
                break;
            case Binding::Kind::BufferLoad:
                list.push_back(QRhiShaderResourceBinding::bufferLoad(b.point, kCompute, buffer));
                break;
            case Binding::Kind::BufferStore:
                list.push_back(QRhiShaderResourceBinding::bufferStore(b.point, kCompute, buffer));
                break;
            case Binding::Kind::BufferLoadStore:
                list.push_back(QRhiShaderResourceBinding::bufferLoadStore(b.point, kCompute, buffer));
                break;
            case Binding::Kind::Sampled:
                list.push_back(QRhiShaderResourceBinding::sampledTexture(
                    b.point, kCompute, texture,
                    b.filter == Filter::Linear ? m_linear.get() : m_nearest.get()));
                break;
            case Binding::Kind::ImageLoad:
                // The trailing 0 is the mip level; make() gives textures a single one.
                list.push_back(QRhiShaderResourceBinding::imageLoad(b.point, kCompute, texture, 0));
                break;
            case Binding::Kind::ImageStore:
                list.push_back(QRhiShaderResourceBinding::imageStore(b.point, kCompute, texture, 0));
                break;
            case Binding::Kind::ImageLoadStore:
                list.push_back(QRhiShaderResourceBinding::imageLoadStore(b.point, kCompute, texture, 0));
                break;
            }
        }
        return list;
    }

    // The first dispatch of a kernel fixes its pipeline's layout. QRhi accepts other sets with
    // that pipeline as long as they are layout-compatible, so later steps must bind the same
    // points with the same kinds; the images and buffers themselves may differ.
    const Kernel &kernelFor(const QByteArray &name, const std::vector<QRhiShaderResourceBinding> &list)
    {
        if (const auto found = m_kernels.find(name); found != m_kernels.end())
            return found->second;

        // Nothing is kept for a kernel that failed to load or build: a later
        // dispatch tries again and fails the same way.
        QFile file(QStringLiteral(":/shaders/%1.comp.qsb").arg(QString::fromUtf8(name)));
        if (!file.open(QIODevice::ReadOnly))
            throwError(named("no shader %1", name));
        const QShader code = QShader::fromSerialized(file.readAll());
        if (!code.isValid())
            throwError(named("no shader %1", name));

        Kernel kernel;
        kernel.layout.reset(m_rhi->newShaderResourceBindings());
        kernel.layout->setBindings(list.begin(), list.end());
        if (!kernel.layout->create())
            throwError(named("cannot lay out %1's resources", name));
        kernel.pipeline.reset(m_rhi->newComputePipeline());
        kernel.pipeline->setShaderStage({QRhiShaderStage::Compute, code});
        kernel.pipeline->setShaderResourceBindings(kernel.layout.get());
        if (!kernel.pipeline->create())
            throwError(named("cannot build %1", name));

        // The shader's reflection is read once, here, and kept with the pipeline for checkBindings
        // to use on each recorded step.
        const KernelLayout declared = layoutOf(code);
        kernel.uniformBytes = declared.uniformBlocks;
        for (const DeclaredImage &image : declared.storageImages)
            if (image.format)
                kernel.imageFormats[image.binding] = *image.format;
        // The reference returned stays good while other kernels are added, because a std::map does
        // not move its entries; m_prepared relies on the pipelines staying put too.
        return m_kernels.emplace(name, std::move(kernel)).first->second;
    }

    // A uniform buffer smaller than the kernel's block, or an image whose
    // format differs from the storage image's declared one, gives wrong
    // pictures on some back ends and right ones on others: refuse both.
    static void checkBindings(const Step &step, const Kernel &kernel)
    {
        for (const Binding &b : step.bindings) {
            if (b.kind == Binding::Kind::Uniform) {
                const auto block = kernel.uniformBytes.find(b.point);
                // A buffer larger than the block is fine: for a block of 80 bytes, 96 pass and 64
                // are refused. A point the kernel does not declare as a uniform block is not
                // judged here.
                if (block != kernel.uniformBytes.end() && qint64(b.buffer->bytes()) < block->second)
                    throwError(named("cannot bind %1's resources", step.kernel));
            } else if (b.isStorageImage()) {
                const auto image = kernel.imageFormats.find(b.point);
                if (image != kernel.imageFormats.end() && b.image->format() != image->second)
                    throwError(named("cannot bind %1's resources", step.kernel));
            }
        }
    }

    QRhi *m_rhi = nullptr;
    bool m_owned = false;
    std::unique_ptr<QRhiSampler> m_nearest;
    std::unique_ptr<QRhiSampler> m_linear;
    // Uploads waiting for the next run; null when there are none. This class must either hand the
    // batch to a frame or release it.
    QRhiResourceUpdateBatch *m_pending = nullptr;
    // Set from beginRecording to endRecording. Still being set at the next beginRecording means
    // the last recording was abandoned; uploads queued after a completed one are kept.
    bool m_recording = false;
    // Counts sets made by record() and never goes down; those made by runAside are not included.
    int m_setsMade = 0;
    std::map<QByteArray, Kernel> m_kernels;
    std::vector<CacheEntry> m_bindingCache;
    std::vector<Prepared> m_prepared;
    std::map<QByteArray, AsideSet> m_asideSets;
};

} // namespace

// With `owned` set the executor takes the device at once: it is deleted even when the constructor
// refuses it, so the caller must not delete it after a throw.
std::unique_ptr<Executor> makeQRhiExecutor(QRhi *rhi, bool owned)
{
    return std::make_unique<QRhiExecutor>(rhi, owned);
}

// Needs no device, since it reads the embedded shader alone. A missing or invalid shader gives a
// default KernelLayout instead of throwing as kernelFor does; layoutOf is what sets `found`.
KernelLayout kernelLayout(const QByteArray &name)
{
    QFile file(QStringLiteral(":/shaders/%1.comp.qsb").arg(QString::fromUtf8(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QShader code = QShader::fromSerialized(file.readAll());
    return code.isValid() ? layoutOf(code) : KernelLayout{};
}

} // namespace compute
