// The GPU tone drag: while a tone control is dragged, the picture texture is
// rewritten from two source images and a small gain grid, each step in an
// offscreen frame of its own, outside the recorded graph.
#include "film/gpu/FilmRenderer.h"
#include "platform/ThrowError.h"

#include <QFile>
#include <QtGui/private/qshader_p.h>

#include <limits>
#include <memory>

namespace {

constexpr auto kCompute = QRhiShaderResourceBinding::ComputeStage;

bool fitsUpload(QSize pixels)
{
    return qint64(pixels.width()) * pixels.height() * 16 <= qint64(std::numeric_limits<quint32>::max());
}

} // namespace

QRhiTexture *FilmRenderer::toneDragTexture(QSize textureSize)
{
    std::unique_ptr<QRhiTexture> made(
        rhi->newTexture(QRhiTexture::RGBA32F, textureSize, 1, QRhiTexture::UsedWithLoadStore));
    if (!fitsUpload(textureSize) || !made->create())
        throwError(QStringLiteral("cannot make a texture for a tone drag"));
    toneDragOwned.push_back(made.get());
    return made.release();
}

void FilmRenderer::setToneDragSources(const float *base, const float *aux, int width, int height)
{
    const QSize sourceSize(width, height);
    if (!pictureTexture || sourceSize != pictureSize || !base || !aux)
        return;
    if (!dragBase || dragBase->pixelSize() != sourceSize) {
        releaseToneDrag();
        dragBase = toneDragTexture(sourceSize);
        dragAux = toneDragTexture(sourceSize);
        std::unique_ptr<QRhiBuffer> uniforms(
            rhi->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, 16));
        if (!uniforms->create())
            throwError(QStringLiteral("cannot make a uniform buffer for a tone drag"));
        toneDragOwned.push_back(uniforms.get());
        dragUniforms = uniforms.release();
    }

    const quint32 bytes = quint32(qint64(width) * height * 16);
    QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
    QRhiCommandBuffer *cb = nullptr;
    if (!batch)
        throwError(QStringLiteral("cannot start a frame"));
    if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess || !cb) {
        batch->release();
        throwError(QStringLiteral("cannot start a frame"));
    }
    queueUpload(batch, dragBase, base, bytes);
    queueUpload(batch, dragAux, aux, bytes);
    cb->resourceUpdate(batch);
    if (rhi->endOffscreenFrame() != QRhi::FrameOpSuccess)
        throwError(QStringLiteral("cannot finish a frame"));
}

bool FilmRenderer::dragTone(const float *grid, int gridWidth, int gridHeight, float amount)
{
    if (!dragBase || !pictureTexture || dragBase->pixelSize() != pictureSize || gridWidth <= 0 ||
        gridHeight <= 0 || !grid)
        return false;
    const QSize gridSize(gridWidth, gridHeight);

    if (!dragGrid || dragGrid->pixelSize() != gridSize) {
        for (QRhiResource *r : toneDragGridOwned)
            delete r;
        toneDragGridOwned.clear();
        dragGrid = nullptr;
        dragBindings = nullptr;
        std::unique_ptr<QRhiTexture> made(rhi->newTexture(QRhiTexture::RGBA32F, gridSize));
        if (!fitsUpload(gridSize) || !made->create())
            throwError(QStringLiteral("cannot make a texture for a tone drag's grid"));
        toneDragGridOwned.push_back(made.get());
        dragGrid = made.release();
    }

    const QRhiShaderResourceBinding bindings[] = {
        QRhiShaderResourceBinding::sampledTexture(0, kCompute, dragBase, nearestSampler),
        QRhiShaderResourceBinding::sampledTexture(1, kCompute, dragAux, nearestSampler),
        QRhiShaderResourceBinding::sampledTexture(2, kCompute, dragGrid, nearestSampler),
        QRhiShaderResourceBinding::imageStore(3, kCompute, pictureTexture, 0),
        QRhiShaderResourceBinding::uniformBuffer(4, kCompute, dragUniforms)};
    if (!dragBindings) {
        std::unique_ptr<QRhiShaderResourceBindings> set(rhi->newShaderResourceBindings());
        set->setBindings(std::begin(bindings), std::end(bindings));
        if (!set->create())
            throwError(QStringLiteral("cannot bind a tone drag's resources"));
        toneDragGridOwned.push_back(set.get());
        dragBindings = set.release();
    }
    if (!dragPipeline) {
        QFile file(QStringLiteral(":/shaders/scene_drag_gain.comp.qsb"));
        if (!file.open(QIODevice::ReadOnly))
            throwError(QStringLiteral("no shader scene_drag_gain"));
        const QShader shader = QShader::fromSerialized(file.readAll());
        if (!shader.isValid())
            throwError(QStringLiteral("no shader scene_drag_gain"));
        // The pipeline outlives grid changes, which replace the binding set:
        // it is laid out from a set of its own that lives as long as it does.
        std::unique_ptr<QRhiShaderResourceBindings> layout(rhi->newShaderResourceBindings());
        layout->setBindings(std::begin(bindings), std::end(bindings));
        if (!layout->create())
            throwError(QStringLiteral("cannot build scene_drag_gain"));
        std::unique_ptr<QRhiComputePipeline> pipeline(rhi->newComputePipeline());
        pipeline->setShaderStage({QRhiShaderStage::Compute, shader});
        pipeline->setShaderResourceBindings(layout.get());
        if (!pipeline->create())
            throwError(QStringLiteral("cannot build scene_drag_gain"));
        toneDragOwned.push_back(layout.release());
        toneDragOwned.push_back(pipeline.get());
        dragPipeline = pipeline.release();
    }

    QRhiResourceUpdateBatch *batch = rhi->nextResourceUpdateBatch();
    if (!batch)
        throwError(QStringLiteral("cannot start a frame"));
    queueUpload(batch, dragGrid, grid, quint32(qint64(gridWidth) * gridHeight * 16));
    const float params[4] = {amount, float(gridWidth), float(gridHeight), 0};
    batch->updateDynamicBuffer(dragUniforms, 0, sizeof params, params);

    QRhiCommandBuffer *cb = nullptr;
    if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess || !cb) {
        batch->release();
        throwError(QStringLiteral("cannot start a frame"));
    }
    cb->beginComputePass(batch);
    cb->setComputePipeline(dragPipeline);
    cb->setShaderResources(dragBindings);
    cb->dispatch((pictureSize.width() + 15) / 16, (pictureSize.height() + 15) / 16, 1);
    cb->endComputePass();
    // The picture is now the drag's: a run must start from the exposure again.
    pictureIntact = false;
    if (rhi->endOffscreenFrame() != QRhi::FrameOpSuccess)
        throwError(QStringLiteral("cannot finish a frame"));
    return true;
}
