#pragma once
// The RAW decode on the graphics processor: a DecodePlan becomes a
// DecodedPicture through a chain of compute kernels run with QRhi. The
// decoder owns the resources of the current decode and, for its whole life,
// one compute pipeline per kernel. Used from one thread at a time, the thread
// that owns the QRhi. Every failure throws std::runtime_error with a short
// lower-case sentence.
//
// This header names QRhi types only by declaration, so that code outside the
// GPU layer can hold a decoder without Qt's private headers.

#include "raw/DecodePlan.h"
#include "raw/DecodedPicture.h"

#include <QByteArray>
#include <QList>
#include <QSize>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QRhi;
class QRhiBuffer;
class QRhiComputePipeline;
class QRhiResource;
class QRhiResourceUpdateBatch;
class QRhiSampler;
class QRhiShaderResourceBinding;
class QRhiShaderResourceBindings;
class QRhiTexture;
struct QRhiReadbackResult;

class GpuDecoder {
public:
    // Pixel formats of the decoder's textures: four-channel pictures and
    // tables, or single planes.
    enum class Format { Rgba32f, R32f };

    using Readbacks = std::vector<std::pair<QRhiTexture *, QRhiReadbackResult *>>;

    // Fails with "this GPU backend has no compute shaders" when the QRhi
    // cannot run compute kernels. The QRhi is borrowed and must outlive the decoder.
    explicit GpuDecoder(QRhi *rhi);
    ~GpuDecoder();
    GpuDecoder(const GpuDecoder &) = delete;
    GpuDecoder &operator=(const GpuDecoder &) = delete;

    // Consumes the plan (its mosaic and demosaiced data are freed once
    // uploaded). gpuSeconds, when given, receives the GPU time of the decode.
    DecodedPicture decode(DecodePlan &&plan, double *gpuSeconds = nullptr);

    // Resources and steps of one decode; `decode` drives them, tests use them
    // to run single kernels. startDecode frees everything of the previous
    // decode and makes the sampler; endDecode frees the decode's resources.
    void startDecode();
    void endDecode();

    QRhiTexture *texture(Format format, QSize size, bool storage);
    QRhiBuffer *buffer(const void *data, int64_t bytes);
    void upload(QRhiTexture *texture, const void *data, int64_t bytes);
    // A uniform block (16 bytes for the small blocks, up to 160 for the
    // largest), written whole into its buffer at the next run.
    QRhiBuffer *uniforms(const void *contents, int bytes = 16);
    void dispatch(const QByteArray &shader, const QList<QRhiShaderResourceBinding> &bindings, int groupsX,
                  int groupsY);
    // Runs the steps recorded since the last run in one offscreen frame and
    // returns the GPU seconds of the decode so far.
    double run(const Readbacks &readbacks = {});
    // One axis of a tap filter of 1, 3, 5 or 7 taps on a single plane;
    // mode 0 plain, 1 aux divided by the blur, 2 aux times the blur.
    void blur(QRhiTexture *src, QRhiTexture *dst, const std::vector<float> &taps, int direction, int mode,
              QRhiTexture *aux = nullptr);
    // Separable box mean of half-width radius, through tmp.
    void box(QRhiTexture *src, QRhiTexture *dst, QRhiTexture *tmp, int radius);

    // Bindings of the compute stage; sampled textures use the decode's sampler.
    QRhiShaderResourceBinding sampled(int binding, QRhiTexture *texture) const;
    static QRhiShaderResourceBinding written(int binding, QRhiTexture *texture);
    static QRhiShaderResourceBinding readBuffer(int binding, QRhiBuffer *buffer);
    static QRhiShaderResourceBinding uniformBlock(int binding, QRhiBuffer *buffer);

    // Each step runs in a compute pass of its own (on by default): Qt 6.4
    // refuses to sample a texture in the pass that wrote it as a storage
    // image. Off records all steps of a run in one pass, for comparison.
    void setPassPerStep(bool on) { m_passPerStep = on; }

    // Counters for checking the decoder's caching and pass structure.
    int pipelinesBuilt() const { return m_pipelinesBuilt; }
    int lastRunPasses() const { return m_lastRunPasses; }

private:
    struct Step {
        QRhiComputePipeline *pipeline;
        QRhiShaderResourceBindings *bindings;
        int groupsX;
        int groupsY;
    };

    template <typename T> T *keep(T *resource);
    QRhiComputePipeline *pipelineFor(const QByteArray &shader,
                                     const QList<QRhiShaderResourceBinding> &bindings);
    QRhiResourceUpdateBatch *pendingBatch();

    QRhi *m_rhi;
    QRhiSampler *m_sampler = nullptr;
    std::vector<std::unique_ptr<QRhiResource>> m_decodeResources;
    std::vector<std::unique_ptr<QRhiResource>> m_lastingResources;
    std::map<QByteArray, QRhiComputePipeline *> m_pipelines;
    QRhiResourceUpdateBatch *m_pending = nullptr;
    std::vector<std::pair<QRhiBuffer *, QByteArray>> m_pendingUniforms;
    std::vector<Step> m_steps;
    double m_gpuSeconds = 0.0;
    int m_pipelinesBuilt = 0;
    int m_lastRunPasses = 0;
    bool m_passPerStep = true;
};
