#include "shaders/graph/CpuExecutor.h"

#include "platform/MemoryStatus.h"
#include "platform/WorkerPool.h"

#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>

namespace compute {
namespace {

// The largest side of an image on this road: beyond it a row index or a
// picture's byte count would overflow in the kernels' arithmetic.
constexpr int kLargestSide = 65536;

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

struct Memory : Payload {
    std::byte *data = nullptr;
    CpuImage image;
    CpuBuffer buffer;
    ~Memory() override { std::free(data); }
};

Memory *memoryOf(const Image *image)
{
    return static_cast<Memory *>(image->payload.get());
}

Memory *memoryOf(const Buffer *buffer)
{
    return static_cast<Memory *>(buffer->payload.get());
}

// Zeroed memory: fresh pages come zeroed from the system, so large pictures
// cost no fill. Refused before allocating when the system cannot hold it.
std::unique_ptr<Memory> allocate(std::size_t bytes, const QString &failure)
{
    if (!memstatus::fitsInAvailable(quint64(bytes)))
        throw OutOfMemory("not enough memory for the picture");
    auto memory = std::make_unique<Memory>();
    memory->data = static_cast<std::byte *>(std::calloc(std::max<std::size_t>(bytes, 1), 1));
    if (!memory->data)
        fail(failure);
    return memory;
}

CpuBinding::Kind kindOf(Binding::Kind kind)
{
    switch (kind) {
    case Binding::Kind::Uniform:
        return CpuBinding::Kind::Uniform;
    case Binding::Kind::BufferLoad:
    case Binding::Kind::BufferStore:
    case Binding::Kind::BufferLoadStore:
        return CpuBinding::Kind::Storage;
    case Binding::Kind::Sampled:
        return CpuBinding::Kind::Sampled;
    default:
        return CpuBinding::Kind::Image;
    }
}

class CpuExecutor final : public Executor {
public:
    explicit CpuExecutor(int threads) : m_threads(threads) {}

    const char *road() const override { return "cpu"; }
    QString deviceName() const override
    {
        return QStringLiteral("%1 workers").arg(m_threads > 0 ? m_threads : workers::poolSize());
    }
    int largestImageSide() const override { return kLargestSide; }

    void make(Image &image, const QString &failure) override
    {
        if (image.size().width() < 1 || image.size().height() < 1 || image.size().width() > kLargestSide ||
            image.size().height() > kLargestSide)
            fail(failure);
        std::unique_ptr<Memory> memory = allocate(image.bytes(), failure);
        memory->image = {image.format(), image.size().width(), image.size().height(), memory->data};
        image.payload = std::move(memory);
    }

    void make(Buffer &buffer, const QString &failure) override
    {
        std::unique_ptr<Memory> memory = allocate(buffer.bytes(), failure);
        memory->buffer = {memory->data, buffer.bytes()};
        buffer.payload = std::move(memory);
    }

    void forget(const Image &) override {}
    void forget(const Buffer &) override {}
    void beginRecording() override {}
    void endRecording() override {}
    void dropSteps() override {}

    void upload(Image &image, const void *data) override
    {
        std::memcpy(memoryOf(&image)->data, data, image.bytes());
    }
    void upload(Buffer &buffer, const void *data) override
    {
        std::memcpy(memoryOf(&buffer)->data, data, buffer.bytes());
    }
    void writeUniform(Buffer &buffer, const void *data) override { upload(buffer, data); }
    void uploadNow(Image &image, const void *data) override { upload(image, data); }

    void record(const Step &step) override
    {
        for (const Binding &b : step.bindings)
            if (b.point < 0 || b.point >= kMaxBindings || (b.isImage() ? !b.image : !b.buffer))
                fail(QStringLiteral("cannot bind %1's resources").arg(QString::fromUtf8(step.kernel)));
    }

    double run(const std::vector<Step> &steps, std::size_t firstStep,
               const std::vector<ImageReadback> &images, const std::vector<BufferReadback> &buffers) override
    {
        QElapsedTimer timer;
        timer.start();
        // Every kernel is looked up before the first runs: a missing body
        // fails the run before it has changed anything.
        std::vector<const CpuKernel *> kernels;
        for (std::size_t i = firstStep; i < steps.size(); ++i) {
            const CpuKernel *kernel = cpuKernel(steps[i].kernel.constData());
            if (!kernel || !kernel->body)
                fail(QStringLiteral("kernel %1 has no CPU body").arg(QString::fromUtf8(steps[i].kernel)));
            kernels.push_back(kernel);
        }
        for (std::size_t i = firstStep; i < steps.size(); ++i)
            runStep(steps[i], *kernels[i - firstStep]);
        for (const ImageReadback &readback : images)
            *readback.data = QByteArray(reinterpret_cast<const char *>(memoryOf(readback.image)->data),
                                        qsizetype(readback.image->bytes()));
        for (const BufferReadback &readback : buffers)
            *readback.data = QByteArray(reinterpret_cast<const char *>(memoryOf(readback.buffer)->data),
                                        qsizetype(readback.buffer->bytes()));
        return double(timer.nsecsElapsed()) / 1000000000.0;
    }

    void runAside(const Step &step) override
    {
        const CpuKernel *kernel = cpuKernel(step.kernel.constData());
        if (!kernel || !kernel->body)
            fail(QStringLiteral("kernel %1 has no CPU body").arg(QString::fromUtf8(step.kernel)));
        runStep(step, *kernel);
    }

private:
    void runStep(const Step &step, const CpuKernel &kernel) const
    {
        CpuDispatch dispatch;
        dispatch.size = step.size;
        for (const Binding &b : step.bindings) {
            CpuBinding &slot = dispatch.bindings[std::size_t(b.point)];
            slot.kind = kindOf(b.kind);
            slot.filter = b.filter;
            if (b.isImage())
                slot.image = &memoryOf(b.image)->image;
            else
                slot.buffer = &memoryOf(b.buffer)->buffer;
        }
        const int rows = std::max(step.size.height(), 0);
        if (rows == 0 || step.size.width() <= 0)
            return;
        try {
            if (kernel.serial)
                kernel.body(dispatch, 0, rows);
            else
                workers::forRows(
                    rows, [&](int first, int last) { kernel.body(dispatch, first, last); }, m_threads);
        } catch (const std::exception &error) {
            fail(QStringLiteral("kernel %1 failed: %2")
                     .arg(QString::fromUtf8(step.kernel), QString::fromUtf8(error.what())));
        }
    }

    int m_threads = 0;
};

} // namespace

std::unique_ptr<Executor> makeCpuExecutor(int threads)
{
    return std::make_unique<CpuExecutor>(threads);
}

} // namespace compute
