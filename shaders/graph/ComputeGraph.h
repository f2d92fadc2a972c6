#pragma once
// A compute graph: a render recorded once (images, buffers, uniform blocks,
// uploads, dispatches of named kernels) and run by either executor, QRhi or
// the CPU. Images and buffers asked for while recording are pooled by request
// position, so re-recording the same graph (the normal case while a slider
// moves) makes no new object; owned images live until released.
//
// Frame cycle: reset, record, trim, run (once or more, or from a step on).
// Used from one thread at a time.

#include "shaders/graph/Executor.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace compute {

class Graph {
public:
    explicit Graph(std::unique_ptr<Executor> executor);
    virtual ~Graph();
    Graph(const Graph &) = delete;
    Graph &operator=(const Graph &) = delete;

    Executor &executor() const { return *m_executor; }
    const char *road() const { return m_executor->road(); }
    int largestImageSide() const { return m_executor->largestImageSide(); }

    // Starts a recording: steps cleared, pools rewound.
    void reset();
    // Ends a recording: pooled objects not asked for again are freed.
    void trim();
    // Drops the steps and every cached binding set.
    void dropBindings();

    // Pooled by request position.
    Image *image(PixelFormat format, QSize size, bool storage);
    // A storage buffer holding `bytes` bytes of data (zeros when data is
    // null), padded with zeros to at least 16 bytes.
    Buffer *buffer(const void *data, std::size_t bytes);
    Buffer *uniforms(const void *record, std::size_t bytes);
    template <class Block> Buffer *uniformsOf(const Block &block)
    {
        static_assert(sizeof(Block) % 16 == 0, "uniform blocks are runs of 16-byte vectors");
        return uniforms(&block, sizeof(Block));
    }

    // Images kept across recordings until released; null when the device
    // cannot make one that size (statsName names it in the statistics).
    Image *ownedImage(PixelFormat format, QSize size, bool storage, const char *statsName);
    // A 3-D texture of `depth` slices of `size`, sampled only, kept until
    // released; null when the device cannot make one.
    Image *ownedVolume(PixelFormat format, QSize size, int depth);
    void release(Image *image);
    // A uniform buffer kept until released, written by writeUniform.
    Buffer *ownedUniforms(std::size_t bytes);
    void release(Buffer *buffer);
    void writeUniform(Buffer *buffer, const void *record);

    // The whole image's bytes, applied before the next run; throws unless
    // `bytes` is exactly the image's size.
    void upload(Image *image, const void *data, std::size_t bytes);
    // The same, done at once.
    void uploadNow(Image *image, const void *data, std::size_t bytes);
    // The same, the caller's bytes handed over (see Executor::uploadNowHanded).
    void uploadNowHanded(Image *image, std::shared_ptr<void> owner, void *data, std::size_t bytes);
    // The same for a single-slice image whose rows lie `rowBytes` apart in a
    // larger picture; throws when they overlap.
    void uploadNowRows(Image *image, const void *data, std::size_t rowBytes);
    // The whole image's bytes read where they lie (see Executor::uploadNowShared).
    void uploadNowShared(Image *image, std::shared_ptr<const void> owner, const void *data,
                         std::size_t bytes);
    // The same for a single-slice image whose rows lie `rowBytes` apart in a
    // larger picture; throws when they overlap.
    void uploadNowSharedRows(Image *image, std::shared_ptr<const void> owner, const void *data,
                             std::size_t rowBytes);
    // Rewrites a storage buffer before the next run (data holds its bytes).
    void rewrite(Buffer *buffer, const void *data);

    Binding sampled(int point, Image *image, Filter filter = Filter::Nearest) const
    {
        return sampledImage(point, image, filter);
    }
    // Records a kernel over `size` (or the given size).
    void dispatch(const char *kernel, std::initializer_list<Binding> bindings);
    void dispatch(const QByteArray &kernel, const std::vector<Binding> &bindings, QSize over);
    // A later run may start at the next step recorded (see run's firstStep);
    // a run from a step not marked may find images the last run no longer
    // needed given up on the CPU road.
    void markResumePoint() { m_executor->markResumePoint(m_steps.size()); }
    // Gives back the memory the executor keeps only for later runs.
    void releaseMemory() { m_executor->releaseMemory(); }
    // Runs one dispatch at once, leaving the recording as it is.
    void runAside(const QByteArray &kernel, const std::vector<Binding> &bindings, QSize over);

    // Runs the recording from firstStep on, then fills the readbacks.
    // Returns the seconds spent.
    double run(const std::vector<ImageReadback> &images = {}, std::size_t firstStep = 0,
               const std::vector<BufferReadback> &buffers = {});
    std::size_t stepCount() const { return m_steps.size(); }
    const std::vector<Step> &steps() const { return m_steps; }

    // Four floats per pixel from a float image's readback; throws when the
    // readback does not hold exactly the image's bytes.
    static std::vector<float> readFloats(const QByteArray &data, const Image *image);
    // The same into `values`, room for four floats a pixel of the image: every
    // one is written, or it throws before writing any.
    static void readFloatsInto(const QByteArray &data, const Image *image, float *values);
    // The bytes of a buffer readback; throws unless it holds exactly `bytes`.
    static QByteArray readBytes(const QByteArray &data, std::size_t bytes);

    // The dispatch size of the following dispatches.
    QSize size;

    // Pool state, for tests of the pooling.
    std::size_t pooledImages() const { return m_imagePool.size(); }
    Image *pooledImage(std::size_t slot) const { return m_imagePool.at(slot).get(); }
    std::size_t retiredCount() const { return m_retiredImages.size() + m_retiredBuffers.size(); }
    std::size_t pooledBuffers() const { return m_storagePool.size() + m_uniformPool.size(); }

private:
    void retire(std::unique_ptr<Image> &slot);
    void retire(std::unique_ptr<Buffer> &slot);
    void destroy(std::unique_ptr<Image> &image);
    void destroy(std::unique_ptr<Buffer> &buffer);
    void checkSize(PixelFormat format, QSize size, const QString &failure) const;

    std::unique_ptr<Executor> m_executor;
    std::vector<Step> m_steps;
    std::vector<std::unique_ptr<Image>> m_imagePool;
    std::vector<std::unique_ptr<Buffer>> m_storagePool;
    std::vector<std::unique_ptr<Buffer>> m_uniformPool;
    std::vector<std::unique_ptr<Image>> m_ownedImages;
    std::vector<std::unique_ptr<Buffer>> m_ownedBuffers;
    std::vector<std::unique_ptr<Image>> m_retiredImages;
    std::vector<std::unique_ptr<Buffer>> m_retiredBuffers;
    std::size_t m_imageCursor = 0;
    std::size_t m_storageCursor = 0;
    std::size_t m_uniformCursor = 0;
};

} // namespace compute
