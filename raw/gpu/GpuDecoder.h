#pragma once
// The RAW decode on the graphics processor: a DecodePlan becomes a
// DecodedPicture through a chain of compute kernels run with QRhi. The
// decoder owns the resources of the current decode and, for its whole life,
// one compute pipeline per kernel. Used from one thread at a time, the thread
// that owns the QRhi. Every failure throws std::runtime_error with a short
// lower-case sentence.
//
// The decoder records into the shared compute graph on its QRhi executor
// (the RAW decode's CPU road is the CPU decode, not the CPU executor).

#include "raw/DecodePlan.h"
#include "raw/DecodedPicture.h"
#include "shaders/graph/ComputeGraph.h"

#include <QByteArray>
#include <QSize>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class QRhi;

class GpuDecoder {
public:
    // Pixel formats of the decoder's textures: four-channel pictures and
    // tables, or single planes.
    enum class Format { Rgba32f, R32f };

    using Readbacks = std::vector<std::pair<compute::Image *, QByteArray *>>;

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

    compute::Image *texture(Format format, QSize size, bool storage);
    compute::Buffer *buffer(const void *data, int64_t bytes);
    void upload(compute::Image *texture, const void *data, int64_t bytes);
    // A uniform block (16 bytes for the small blocks, up to 160 for the
    // largest), written whole into its buffer at the next run.
    compute::Buffer *uniforms(const void *contents, int bytes = 16);
    void dispatch(const QByteArray &shader, const std::vector<compute::Binding> &bindings, int groupsX,
                  int groupsY);
    // Runs the steps recorded since the last run in one offscreen frame and
    // returns the GPU seconds of the decode so far.
    double run(const Readbacks &readbacks = {});
    // One axis of a tap filter of 1, 3, 5 or 7 taps on a single plane;
    // mode 0 plain, 1 aux divided by the blur, 2 aux times the blur.
    void blur(compute::Image *src, compute::Image *dst, const std::vector<float> &taps, int direction,
              int mode, compute::Image *aux = nullptr);
    // Separable box mean of half-width radius, through tmp.
    void box(compute::Image *src, compute::Image *dst, compute::Image *tmp, int radius);

    // Bindings of the compute stage; sampled textures are read nearest.
    static compute::Binding sampled(int binding, compute::Image *texture);
    static compute::Binding written(int binding, compute::Image *texture);
    static compute::Binding readBuffer(int binding, compute::Buffer *buffer);
    static compute::Binding uniformBlock(int binding, compute::Buffer *buffer);

    // Counters for checking the decoder's caching and pass structure: every
    // step runs in a compute pass of its own (a texture written as a storage
    // image may not be sampled in the pass that wrote it).
    int pipelinesBuilt() const { return m_graph->executor().pipelineCount(); }
    int lastRunPasses() const { return m_lastRunPasses; }

    // The graph the decoder records into.
    compute::Graph &graph() { return *m_graph; }

private:
    std::unique_ptr<compute::Graph> m_graph;
    // The textures of the current decode, freed when it ends.
    std::vector<compute::Image *> m_textures;
    // The first step the next run runs: each run runs what was recorded since the last.
    std::size_t m_runFrom = 0;
    double m_gpuSeconds = 0.0;
    int m_lastRunPasses = 0;
};
