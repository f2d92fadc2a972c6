#pragma once
// What runs a recorded compute graph: the QRhi executor (a GPU, or lavapipe)
// or the CPU executor (each kernel's C++ body over row bands of the worker
// pool). The graph decides what exists and in which order it runs; an
// executor makes the objects, applies uploads and runs the steps.

#include "shaders/graph/GraphTypes.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

namespace compute {

// An image or buffer refused because the memory left cannot hold it; its
// message says so and reaches the user unchanged.
class OutOfMemory : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One recorded dispatch: a kernel over a size, with its bindings.
struct Step {
    QByteArray kernel;
    std::vector<Binding> bindings;
    QSize size; // invocations across and down
};

class Executor {
public:
    virtual ~Executor() = default;

    // "gpu" or "cpu": the road this executor takes.
    virtual const char *road() const = 0;
    // A few words on the device, for the statistics line.
    virtual QString deviceName() const = 0;
    // The largest side an image may have.
    virtual int largestImageSide() const = 0;

    // Makes the payload of a new image or buffer; throws with `failure`
    // when it cannot (too large for the device, or for the memory left).
    virtual void make(Image &image, const QString &failure) = 0;
    virtual void make(Buffer &buffer, const QString &failure) = 0;
    // An image or buffer is about to go: forget everything that refers to it.
    virtual void forget(const Image &image) = 0;
    virtual void forget(const Buffer &buffer) = 0;

    // The recording cycle: a new recording starts (uploads of a recording
    // that never completed are dropped), a recording is complete.
    virtual void beginRecording() = 0;
    virtual void endRecording() = 0;
    // Drops the recorded steps and every cached binding set.
    virtual void dropSteps() = 0;
    // A later run may start at `step` of the current recording: the images
    // those steps read before writing them must outlast each run.
    virtual void markResumePoint(std::size_t step) { (void)step; }
    // Gives back the memory kept only to speed up later runs (blocks no
    // image holds); an export calls it when it ends.
    virtual void releaseMemory() {}
    // Every run from now on is the recording's last (an export): only what a
    // run reads back outlasts it, so each image gives its memory back after
    // its last use in the run, and a read-back one once it is read.
    virtual void setRunsOnce(bool once) { (void)once; }
    // Fresh picture memory is faulted in over the workers as a run or an
    // upload takes it, before a step writes it: one thread at a time then
    // never waits on a page another is clearing. For a caller waiting on its
    // first run (a zoom's full quality); an export, whose bands give pages
    // back as they go, leaves it off.
    virtual void setFaultAhead(bool on) { (void)on; }

    // Uploads applied before the next run's first step. Buffer uploads fill
    // the whole buffer: data holds buffer.bytes() bytes.
    virtual void upload(Image &image, const void *data) = 0;
    virtual void upload(Buffer &buffer, const void *data) = 0;
    // A uniform block's bytes, in force from the next run on.
    virtual void writeUniform(Buffer &buffer, const void *data) = 0;
    // An upload done before this returns, outside any recording.
    virtual void uploadNow(Image &image, const void *data) = 0;
    // The same for bytes the caller hands over, kept alive by `owner`: the
    // CPU road keeps them as the image's memory, which it may write and
    // gives back by dropping the owner; other roads copy them.
    virtual void uploadNowHanded(Image &image, std::shared_ptr<void> owner, void *data)
    {
        (void)owner;
        uploadNow(image, data);
    }
    // An upload done at once of a picture whose rows lie `rowBytes` apart
    // inside a larger one (a single-slice image); gathered into a packed
    // copy unless the executor reads the rows where they are.
    virtual void uploadNowRows(Image &image, const void *data, std::size_t rowBytes);
    // A picture the image reads where it lies, its rows `rowBytes` apart (a
    // single-slice image inside a larger picture, or packed), kept alive by
    // `owner`, which nothing writes while the image holds it: a step or
    // upload that writes the image first gives it memory of its own. Roads
    // that cannot read the caller's memory copy it, as uploadNowRows does.
    virtual void uploadNowShared(Image &image, std::shared_ptr<const void> owner, const void *data,
                                 std::size_t rowBytes)
    {
        (void)owner;
        uploadNowRows(image, data, rowBytes);
    }

    // Checks and prepares a step as it is recorded; throws when the kernel
    // cannot run with these bindings.
    virtual void record(const Step &step) = 0;
    // Runs steps [firstStep, end), then reads back; returns the seconds spent.
    virtual double run(const std::vector<Step> &steps, std::size_t firstStep,
                       const std::vector<ImageReadback> &images,
                       const std::vector<BufferReadback> &buffers) = 0;
    // Runs one step at once, apart from the recording (which stays as it is).
    virtual void runAside(const Step &step) = 0;

    // Counters for tests of the caching (0 where the executor keeps none).
    virtual int pipelineCount() const { return 0; }
    virtual int bindingSetCount() const { return 0; }
    virtual int bindingSetsMade() const { return 0; }
};

} // namespace compute
