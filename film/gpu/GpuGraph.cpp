/*
 * Records compute dispatches as a list of steps and runs them in one offscreen frame, reusing
 * pipelines, bindings and resources between recordings. reset starts a recording, the resource
 * methods and dispatch fill it, trim closes it and run submits it. Pools are handed out by
 * position, so a recording that asks for the same things in the same order gets the same resources
 * back and finds its cached bindings. Buffer and texture uploads wait in an update batch that trim
 * passes to run, while uniform bytes wait in pendingUniforms.
 */
#include "film/gpu/GpuGraph.h"

#include "film/gpu/TextureStats.h"
#include "platform/ThrowError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFloat16>
#include <QtGui/private/qshader_p.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace {

constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;

QString named(const char *text, const QByteArray &shader)
{
    return QString::fromUtf8(text).arg(QString::fromUtf8(shader));
}

// The texture format a kernel's storage image declares, where the graph uses it.
bool textureFormatOf(QShaderDescription::ImageFormat declared, QRhiTexture::Format *format)
{
    switch (declared) {
    case QShaderDescription::ImageFormatRgba32f:
        *format = QRhiTexture::RGBA32F;
        return true;
    case QShaderDescription::ImageFormatRgba16f:
        *format = QRhiTexture::RGBA16F;
        return true;
    case QShaderDescription::ImageFormatRgba8:
        *format = QRhiTexture::RGBA8;
        return true;
    case QShaderDescription::ImageFormatR8:
        *format = QRhiTexture::R8;
        return true;
    case QShaderDescription::ImageFormatR32f:
        *format = QRhiTexture::R32F;
        return true;
    case QShaderDescription::ImageFormatR16f:
        *format = QRhiTexture::R16F;
        return true;
    default:
        // The output stays unset here, so pipelineFor stores no format for the binding and
        // checkBindings does not test it.
        return false;
    }
}

// Gives upload the size of one texel. RGBA8 takes the default of 4; a new format with another
// texel size needs its own case, or upload would refuse correct data.
qint64 bytesPerPixel(QRhiTexture::Format format)
{
    switch (format) {
    case QRhiTexture::RGBA32F:
        return 16;
    case QRhiTexture::RGBA16F:
        return 8;
    case QRhiTexture::R8:
        return 1;
    case QRhiTexture::R32F:
        return 4;
    case QRhiTexture::R16F:
        return 2;
    default:
        return 4;
    }
}

bool isStorageImage(QRhiShaderResourceBinding::Type type)
{
    return type == QRhiShaderResourceBinding::ImageLoad || type == QRhiShaderResourceBinding::ImageStore ||
           type == QRhiShaderResourceBinding::ImageLoadStore;
}

} // namespace

// The device is used but not owned. It must outlive the graph, because the destructor still
// deletes resources made from it.
GpuGraph::GpuGraph(QRhi *device) : rhi(device)
{
    // The null back end accepts every call and computes nothing: a render on
    // it would come back black and look like success.
    if (!rhi || rhi->backend() == QRhi::Null || !rhi->isFeatureSupported(QRhi::Compute))
        throwError(QStringLiteral("this GPU backend has no compute shaders"));
    nearestSampler = rhi->newSampler(QRhiSampler::Nearest, QRhiSampler::Nearest, QRhiSampler::None,
                                     QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge, QRhiSampler::Repeat);
    owned.push_back(nearestSampler);
    linearSampler = rhi->newSampler(QRhiSampler::Linear, QRhiSampler::Linear, QRhiSampler::None,
                                    QRhiSampler::ClampToEdge, QRhiSampler::ClampToEdge, QRhiSampler::Repeat);
    owned.push_back(linearSampler);
    // A destructor does not run for an object whose constructor throws, so the samplers must be
    // deleted here.
    if (!nearestSampler->create() || !linearSampler->create()) {
        for (QRhiResource *resource : owned)
            delete resource;
        owned.clear();
        throwError(QStringLiteral("cannot make the samplers"));
    }
}

GpuGraph::~GpuGraph()
{
    // Batches that were never submitted go back to the device's limited pool through release; they
    // are not deleted.
    if (readyUpdates)
        readyUpdates->release();
    if (updates)
        updates->release();
    for (QRhiTexture *texture : effectsTextures)
        delete texture;
    pendingUniforms.clear();
    // This map holds plain pointers. The pipelines themselves are deleted with owned at the end.
    pipelines.clear();
    for (QRhiResource *resource : retired)
        delete resource;
    for (BindingCacheEntry &entry : bindingCache)
        delete entry.set;
    for (QRhiBuffer *buffer : storagePool)
        delete buffer;
    for (QRhiBuffer *buffer : uniformPool)
        delete buffer;
    for (QRhiTexture *texture : texturePool)
        delete texture;
    // Pipelines were put in after their layouts: delete them first.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        delete *it;
}

// Starts a recording. Cached bindings become available again and the cursors return to zero, so
// resources from the last recording are handed out anew and must no longer be relied on for their
// contents.
void GpuGraph::reset()
{
    steps.clear();
    pendingUniforms.clear();
    for (BindingCacheEntry &entry : bindingCache)
        entry.used = false;
    storageCursor = uniformCursor = textureCursor = 0;
    // A recording abandoned by a failure may have queued uploads into
    // resources that the next trim deletes: drop it rather than replay it.
    if (updates) {
        updates->release();
        updates = nullptr;
    }
    // A batch that trim set aside but no run has submitted is continued, so the uploads in it are
    // not lost.
    updates = readyUpdates ? readyUpdates : rhi->nextResourceUpdateBatch();
    readyUpdates = nullptr;
    if (!updates)
        throwError(QStringLiteral("cannot start a frame"));
}

// Closes the recording and frees what it did not use. run reads only readyUpdates, so uploads
// queued since reset reach the GPU only if trim comes before run. After this, buffer and upload
// throw until the next reset.
void GpuGraph::trim()
{
    if (updates) {
        if (readyUpdates)
            readyUpdates->release();
        readyUpdates = updates;
        updates = nullptr;
    }
    // Unused binding sets go first, because they may name the pooled or retired resources deleted
    // below. Sets used by this recording stay, as its steps point to them.
    std::vector<BindingCacheEntry> kept;
    kept.reserve(bindingCache.size());
    for (BindingCacheEntry &entry : bindingCache) {
        if (entry.used)
            kept.push_back(std::move(entry));
        else
            delete entry.set;
    }
    bindingCache = std::move(kept);
    // The cursor counts the slots this recording took: with 9 in the pool and a cursor of 6, slots
    // 6 to 8 are deleted.
    auto cut = [](auto &pool, std::size_t cursor) {
        for (std::size_t i = cursor; i < pool.size(); ++i)
            delete pool[i];
        if (cursor < pool.size())
            pool.resize(cursor);
    };
    cut(storagePool, storageCursor);
    cut(uniformPool, uniformCursor);
    cut(texturePool, textureCursor);
    for (QRhiResource *resource : retired)
        delete resource;
    retired.clear();
}

// The steps point into the cached sets, so both must go together. Pipelines and pools stay, and
// the next dispatch makes new sets.
void GpuGraph::dropBindings()
{
    steps.clear();
    for (BindingCacheEntry &entry : bindingCache)
        delete entry.set;
    bindingCache.clear();
}

// Hands out the next position, adding a null slot at the end of the pool if needed. If the caller
// then fails to make its resource, the slot stays null, which later requests and deletes both
// accept.
template <class Resource> std::size_t GpuGraph::takeSlot(std::vector<Resource *> &pool, std::size_t &cursor)
{
    const std::size_t slot = cursor++;
    if (slot >= pool.size())
        pool.push_back(nullptr);
    return slot;
}

// Returns the texture at the next pool position, remaking it if format, size or load-store use
// differ. A reused texture is not cleared, so a kernel must write it before another reads it.
QRhiTexture *GpuGraph::texture(QRhiTexture::Format format, QSize want, bool loadStore)
{
    const std::size_t slot = takeSlot(texturePool, textureCursor);
    QRhiTexture *current = texturePool[slot];
    if (current && current->format() == format && current->pixelSize() == want &&
        current->flags().testFlag(QRhiTexture::UsedWithLoadStore) == loadStore)
        return current;
    if (current) {
        retired.push_back(current); // an earlier step of this recording may still bind it
        texturePool[slot] = nullptr;
    }
    // The size is tested before the device is asked, so an empty or oversized request throws here;
    // the slot is already null by then.
    const int limit = rhi->resourceLimit(QRhi::TextureSizeMax);
    if (want.width() < 1 || want.height() < 1 || want.width() > limit || want.height() > limit)
        throwError(QStringLiteral("cannot make a texture"));
    reportTexture("graph", want, format);
    std::unique_ptr<QRhiTexture> made(
        rhi->newTexture(format, want, 1, loadStore ? QRhiTexture::UsedWithLoadStore : QRhiTexture::Flags()));
    if (!made->create())
        throwError(QStringLiteral("cannot make a texture"));
    texturePool[slot] = made.release();
    return texturePool[slot];
}

// Fills a storage buffer through the open update batch, so it works only between reset and trim.
// Null data gives a buffer of zeros.
QRhiBuffer *GpuGraph::buffer(const void *data, std::size_t bytes)
{
    if (!updates)
        throwError(QStringLiteral("cannot make a buffer"));
    // Sizes below 16 are raised to 16: 12 bytes of data make a 16-byte buffer whose last 4 bytes
    // are zero. An empty input still gives a buffer that can be bound.
    const std::size_t n = std::max<std::size_t>(bytes, 16);
    const std::size_t slot = takeSlot(storagePool, storageCursor);
    QRhiBuffer *current = storagePool[slot];
    // The size must match exactly, not just be large enough, so a changed length always makes a
    // new buffer.
    if (!current || std::size_t(current->size()) != n) {
        if (current) {
            retired.push_back(current);
            storagePool[slot] = nullptr;
        }
        if (n > std::size_t(INT_MAX))
            throwError(QStringLiteral("cannot make a buffer"));
        std::unique_ptr<QRhiBuffer> made(
            rhi->newBuffer(QRhiBuffer::Static, QRhiBuffer::StorageBuffer, quint32(n)));
        if (!made->create())
            throwError(QStringLiteral("cannot make a buffer"));
        current = storagePool[slot] = made.release();
    }
    // The padded copy is needed because uploadStaticBuffer reads the buffer's full size, which can
    // be more than the caller's data.
    QByteArray block(qsizetype(n), '\0');
    if (data && bytes)
        std::memcpy(block.data(), data, bytes);
    updates->uploadStaticBuffer(current, block.constData()); // the batch keeps its own copy
    return current;
}

// Unlike buffer, this needs no open batch: the record is copied and run writes it to the GPU. The
// caller's record may go out of scope at once, as the temporary blocks passed to dispatch do.
QRhiBuffer *GpuGraph::uniforms(const void *record, std::size_t bytes)
{
    const std::size_t slot = takeSlot(uniformPool, uniformCursor);
    QRhiBuffer *current = uniformPool[slot];
    if (!current || std::size_t(current->size()) != bytes) {
        if (current) {
            retired.push_back(current);
            uniformPool[slot] = nullptr;
        }
        // A request for zero bytes always arrives here, since no pooled buffer has size zero, and
        // throws.
        if (bytes == 0 || bytes > std::size_t(INT_MAX))
            throwError(QStringLiteral("cannot make a uniform buffer"));
        std::unique_ptr<QRhiBuffer> made(
            rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, quint32(bytes)));
        if (!made->create())
            throwError(QStringLiteral("cannot make a uniform buffer"));
        current = uniformPool[slot] = made.release();
    }
    const auto *first = static_cast<const unsigned char *>(record);
    pendingUniforms.push_back({current, std::vector<unsigned char>(first, first + bytes)});
    return current;
}

// Queues pixels for a texture in the open batch. The data must be tightly packed and exactly the
// texture's size: 1920 x 1080 in RGBA16F needs 16588800 bytes.
void GpuGraph::upload(QRhiTexture *target, const void *data, quint32 bytes)
{
    const QSize pixels = target->pixelSize();
    // Widened to 64 bits before multiplying, so a large texture cannot overflow into a size that
    // seems to match.
    const qint64 expected = qint64(pixels.width()) * pixels.height() * bytesPerPixel(target->format());
    if (!updates || !data || qint64(bytes) != expected)
        throwError(QStringLiteral("an upload has %1 bytes, expected %2").arg(bytes).arg(expected));
    QRhiTextureSubresourceUploadDescription level(data, bytes);
    updates->uploadTexture(target, QRhiTextureUploadDescription({0, 0, level}));
}

// Binds with the nearest sampler, so kernels get texels unfiltered; a filtered read needs a
// binding made with the linear one.
QRhiShaderResourceBinding GpuGraph::sampled(int binding, QRhiTexture *source) const
{
    return QRhiShaderResourceBinding::sampledTexture(binding, kCompute, source, nearestSampler);
}

// Builds a kernel's pipeline on first use and keeps it by shader name. The first dispatch's
// bindings set the layout, so later dispatches of that kernel must use the same binding numbers
// and types, though the resources may differ.
QRhiComputePipeline *GpuGraph::pipelineFor(const QByteArray &shader,
                                           const std::vector<QRhiShaderResourceBinding> &list)
{
    if (const auto found = pipelines.find(shader); found != pipelines.end())
        return found->second;

    // Nothing is kept for a kernel that failed to load or build: a later
    // dispatch tries again and fails the same way.
    QFile file(QStringLiteral(":/shaders/%1.comp.qsb").arg(QString::fromUtf8(shader)));
    if (!file.open(QIODevice::ReadOnly))
        throwError(named("no shader %1", shader));
    const QShader code = QShader::fromSerialized(file.readAll());
    if (!code.isValid())
        throwError(named("no shader %1", shader));

    std::unique_ptr<QRhiShaderResourceBindings> layout(rhi->newShaderResourceBindings());
    layout->setBindings(list.begin(), list.end());
    if (!layout->create())
        throwError(named("cannot lay out %1's resources", shader));
    std::unique_ptr<QRhiComputePipeline> pipeline(rhi->newComputePipeline());
    pipeline->setShaderStage({QRhiShaderStage::Compute, code});
    pipeline->setShaderResourceBindings(layout.get());
    if (!pipeline->create())
        throwError(named("cannot build %1", shader));

    // Keeps what the shader itself declares, block sizes and image formats by binding number, for
    // checkBindings to compare on each dispatch.
    KernelLayout kernel;
    const QShaderDescription description = code.description();
    for (const QShaderDescription::UniformBlock &block : description.uniformBlocks())
        kernel.uniformBytes[block.binding] = block.size;
    for (const QShaderDescription::InOutVariable &image : description.storageImages()) {
        QRhiTexture::Format format;
        if (textureFormatOf(image.imageFormat, &format))
            kernel.imageFormats[image.binding] = format;
    }
    layouts[shader] = kernel;

    // The layout goes in before the pipeline that uses it, since the destructor deletes owned from
    // the back.
    owned.push_back(layout.release());
    owned.push_back(pipeline.get());
    return pipelines[shader] = pipeline.release();
}

// A uniform buffer smaller than the kernel's block, or a texture whose format
// differs from the storage image's declared one, gives wrong pictures on some
// back ends and right ones on others: refuse both everywhere.
void GpuGraph::checkBindings(const QByteArray &shader,
                             const std::vector<QRhiShaderResourceBinding> &list) const
{
    const auto found = layouts.find(shader);
    if (found == layouts.end())
        return;
    const KernelLayout &kernel = found->second;
    for (const QRhiShaderResourceBinding &binding : list) {
        const QRhiShaderResourceBinding::Data *d = binding.data();
        if (d->type == QRhiShaderResourceBinding::UniformBuffer) {
            const auto block = kernel.uniformBytes.find(d->binding);
            // A buffer larger than the block is accepted: for a 32-byte block, 16 bytes throws and
            // 48 passes.
            if (block != kernel.uniformBytes.end() && d->u.ubuf.buf &&
                int(d->u.ubuf.buf->size()) < block->second)
                throwError(named("cannot bind %1's resources", shader));
        } else if (isStorageImage(d->type)) {
            const auto image = kernel.imageFormats.find(d->binding);
            if (image != kernel.imageFormats.end() && d->u.simage.tex &&
                d->u.simage.tex->format() != image->second)
                throwError(named("cannot bind %1's resources", shader));
        }
    }
}

// Appends one step; nothing runs on the GPU yet. The pipeline comes first, because building it
// also stores the layout that checkBindings reads.
void GpuGraph::dispatch(const char *name, std::initializer_list<QRhiShaderResourceBinding> bindings)
{
    const QByteArray shader(name);
    const std::vector<QRhiShaderResourceBinding> list(bindings);
    QRhiComputePipeline *pipeline = pipelineFor(shader, list);
    checkBindings(shader, list);

    QRhiShaderResourceBindings *set = nullptr;
    for (BindingCacheEntry &entry : bindingCache) {
        // A set is matched by shader and exact bindings, and only once per recording. Two
        // identical dispatches therefore get two sets, and both are found again in the next
        // recording.
        if (!entry.used && entry.shader == shader && entry.bindings == list) {
            entry.used = true;
            set = entry.set;
            break;
        }
    }
    if (!set) {
        std::unique_ptr<QRhiShaderResourceBindings> made(rhi->newShaderResourceBindings());
        made->setBindings(list.begin(), list.end());
        if (!made->create())
            throwError(named("cannot bind %1's resources", shader));
        set = made.get();
        bindingCache.push_back({shader, list, made.release(), true});
    }
    // The step takes the graph's size as it is now, so size must be set before the dispatch it is
    // meant for.
    steps.push_back({pipeline, set, size});
}

// Submits the steps from firstStep on, waits for the GPU and returns the seconds taken, including
// the upload and readback work. The steps stay recorded, so run can be called again with a later
// firstStep to repeat just the tail. Each result pointer must stay valid until this returns.
double GpuGraph::run(const std::vector<TextureReadback> &textures, std::size_t firstStep,
                     const std::vector<BufferReadback> &buffers)
{
    QElapsedTimer timer;
    timer.start();
    QRhiCommandBuffer *cb = nullptr;
    if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess || !cb)
        throwError(QStringLiteral("cannot start a frame"));

    // Uploads are submitted once. A repeated run gets an empty batch and relies on what the first
    // one left in the buffers and textures.
    QRhiResourceUpdateBatch *batch = readyUpdates ? readyUpdates : rhi->nextResourceUpdateBatch();
    readyUpdates = nullptr;
    QRhiResourceUpdateBatch *readbacks =
        textures.empty() && buffers.empty() ? nullptr : rhi->nextResourceUpdateBatch();
    // The frame has already begun, so it must be ended before throwing, or the device could not
    // start another.
    if (!batch || (!readbacks && !(textures.empty() && buffers.empty()))) {
        if (batch)
            batch->release();
        rhi->endOffscreenFrame();
        throwError(QStringLiteral("cannot start a frame"));
    }
    // The pending list is not cleared here, so a repeated run writes the same uniform values
    // again.
    for (const PendingUniform &uniform : pendingUniforms)
        batch->updateDynamicBuffer(uniform.buffer, 0, int(uniform.bytes.size()), uniform.bytes.data());

    // This pass opens even when there are no steps to run, so the queued uploads and the readbacks
    // still happen.
    cb->beginComputePass(batch);
    for (std::size_t i = firstStep; i < steps.size(); ++i) {
        // Each dispatch gets a pass of its own: a texture written as a storage
        // image may not be read by a later dispatch of the same pass.
        if (i > firstStep) {
            cb->endComputePass();
            cb->beginComputePass();
        }
        const GraphStep &step = steps[i];
        // Rounds up to groups of 16 pixels: a width of 1000 gives 63 groups, enough for 1008.
        // Kernels need a 16 x 16 local size to match and must expect positions beyond the edge.
        const qint64 groupsX = (qint64(std::max(step.size.width(), 0)) + 15) / 16;
        const qint64 groupsY = (qint64(std::max(step.size.height(), 0)) + 15) / 16;
        cb->setComputePipeline(step.pipeline);
        cb->setShaderResources(step.bindings);
        if (groupsX > 0 && groupsY > 0)
            cb->dispatch(int(groupsX), int(groupsY), 1);
    }
    if (readbacks) {
        for (const TextureReadback &readback : textures)
            readbacks->readBackTexture(QRhiReadbackDescription(readback.texture), readback.result);
        for (const BufferReadback &readback : buffers)
            readbacks->readBackBuffer(readback.buffer, 0, int(readback.buffer->size()), readback.result);
    }
    // The readbacks are attached to the end of the last pass, so they see what the final step
    // wrote.
    cb->endComputePass(readbacks);

    // A frame that did not complete leaves the readbacks empty or stale.
    const QRhi::FrameOpResult ended = rhi->endOffscreenFrame();
    // Finishing is tried even if ending the frame failed, and both results must be good before the
    // caller may use the readbacks.
    const QRhi::FrameOpResult finished = rhi->finish();
    if (ended != QRhi::FrameOpSuccess || finished != QRhi::FrameOpSuccess)
        throwError(QStringLiteral("cannot finish a frame"));
    return double(timer.nsecsElapsed()) / 1000000000.0;
}

// Turns a finished readback into four floats per pixel, widening half floats. Formats other than
// RGBA16F are taken as 16 bytes per pixel, so a narrower one fails the size test.
std::vector<float> GpuGraph::readFloats(const QRhiReadbackResult &result, QRhiTexture *texture)
{
    const QSize pixels = texture->pixelSize();
    const bool half = texture->format() == QRhiTexture::RGBA16F;
    const qint64 expected = qint64(pixels.width()) * pixels.height() * (half ? 8 : 16);
    if (qint64(result.data.size()) != expected)
        throwError(QStringLiteral("a float readback has %1 bytes, expected %2")
                       .arg(result.data.size())
                       .arg(expected));
    // A 10 x 10 half-float texture has 800 bytes and gives 400 values; in full floats it has 1600
    // bytes and gives the same 400.
    std::vector<float> values(std::size_t(expected / (half ? 2 : 4)));
    if (half) {
        const auto *source = reinterpret_cast<const qfloat16 *>(result.data.constData());
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = float(source[i]);
    } else {
        std::memcpy(values.data(), result.data.constData(), std::size_t(expected));
    }
    return values;
}

// Expects the buffer's real size, which buffer raises to at least 16: asking for 12 bytes of such
// a buffer throws when the whole of it was read back.
QByteArray GpuGraph::readBytes(const QRhiBufferReadbackResult &result, std::size_t bytes)
{
    if (std::size_t(result.data.size()) != bytes)
        throwError(
            QStringLiteral("a buffer readback has %1 bytes, expected %2").arg(result.data.size()).arg(bytes));
    return result.data;
}
