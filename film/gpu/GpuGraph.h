#pragma once
// The base through which the image pipeline runs compute kernels on QRhi.
// A derived renderer records a graph of dispatches for one render, runs it in
// one offscreen frame and reads results back. Textures, buffers and binding
// sets are pooled by request position, so re-recording the same graph (the
// normal case while a slider moves) creates no GPU object; each kernel's
// pipeline is built once, on first use.
//
// This header carries Qt's private QRhi API: include it only from the GPU
// layer (film/gpu and the renderers built on it).

#include <QByteArray>
#include <QSize>
#include <QtGui/private/qrhi_p.h>

#include <cstddef>
#include <initializer_list>
#include <map>
#include <vector>

class GpuGraph {
public:
    // One recorded dispatch.
    struct GraphStep {
        QRhiComputePipeline *pipeline = nullptr;
        QRhiShaderResourceBindings *bindings = nullptr;
        QSize size; // the dispatch size when it was recorded
    };

    // A binding set kept between graphs; the entry owns its set.
    struct BindingCacheEntry {
        QByteArray shader;
        std::vector<QRhiShaderResourceBinding> bindings;
        QRhiShaderResourceBindings *set = nullptr;
        bool used = false;
    };

    struct PendingUniform {
        QRhiBuffer *buffer = nullptr;
        std::vector<unsigned char> bytes;
    };

    struct TextureReadback {
        QRhiTexture *texture = nullptr;
        QRhiReadbackResult *result = nullptr; // owned by the caller
    };

    struct BufferReadback {
        QRhiBuffer *buffer = nullptr;
        QRhiBufferReadbackResult *result = nullptr; // owned by the caller
    };

    explicit GpuGraph(QRhi *rhi);
    virtual ~GpuGraph();
    GpuGraph(const GpuGraph &) = delete;
    GpuGraph &operator=(const GpuGraph &) = delete;

    // Four floats per pixel from a float texture's readback; throws when the
    // readback does not hold exactly the texture's bytes.
    static std::vector<float> readFloats(const QRhiReadbackResult &result, QRhiTexture *texture);
    // The bytes of a buffer readback; throws unless it holds exactly `bytes`.
    static QByteArray readBytes(const QRhiBufferReadbackResult &result, std::size_t bytes);

protected:
    // Frame cycle: set size, reset, record, trim, run (once or more).
    void reset();
    void trim();
    void dropBindings();

    QRhiTexture *texture(QRhiTexture::Format format, QSize size, bool loadStore);
    QRhiBuffer *buffer(const void *data, std::size_t bytes);
    QRhiBuffer *uniforms(const void *record, std::size_t bytes);
    QRhiBuffer *uniforms16(const void *record) { return uniforms(record, 16); }
    QRhiBuffer *uniforms48(const void *record) { return uniforms(record, 48); }
    template <class Block> QRhiBuffer *uniformsOf(const Block &block)
    {
        static_assert(sizeof(Block) % 16 == 0, "uniform blocks are runs of 16-byte vectors");
        return uniforms(&block, sizeof(Block));
    }
    void upload(QRhiTexture *texture, const void *data, quint32 bytes);
    QRhiShaderResourceBinding sampled(int binding, QRhiTexture *texture) const;
    void dispatch(const char *shader, std::initializer_list<QRhiShaderResourceBinding> bindings);

    double run(const std::vector<TextureReadback> &textures = {}, std::size_t firstStep = 0,
               const std::vector<BufferReadback> &buffers = {});

    QRhi *rhi = nullptr;
    QRhiSampler *nearestSampler = nullptr;
    QRhiSampler *linearSampler = nullptr;
    QRhiResourceUpdateBatch *updates = nullptr;
    QSize size;
    std::vector<GraphStep> steps;
    std::vector<QRhiResource *> owned;
    std::vector<QRhiBuffer *> storagePool;
    std::vector<QRhiBuffer *> uniformPool;
    std::vector<QRhiTexture *> texturePool;
    std::vector<BindingCacheEntry> bindingCache;
    std::size_t storageCursor = 0;
    std::size_t uniformCursor = 0;
    std::size_t textureCursor = 0;
    std::vector<QRhiResource *> retired;
    QRhiResourceUpdateBatch *readyUpdates = nullptr;
    std::map<QByteArray, QRhiComputePipeline *> pipelines;
    std::vector<PendingUniform> pendingUniforms;
    // The effects chain's textures (filled by the effects chain).
    std::vector<QRhiTexture *> effectsTextures;
    QRhiTexture *effectsWork[6] = {};
    QRhiTexture *effectsOut = nullptr;

private:
    // What a kernel's reflection says its bindings must be: uniform block
    // sizes and storage-image formats by binding point.
    struct KernelLayout {
        std::map<int, int> uniformBytes;
        std::map<int, QRhiTexture::Format> imageFormats;
    };

    QRhiComputePipeline *pipelineFor(const QByteArray &shader,
                                     const std::vector<QRhiShaderResourceBinding> &list);
    void checkBindings(const QByteArray &shader, const std::vector<QRhiShaderResourceBinding> &list) const;

    std::map<QByteArray, KernelLayout> layouts;
    template <class Resource> std::size_t takeSlot(std::vector<Resource *> &pool, std::size_t &cursor);
};
