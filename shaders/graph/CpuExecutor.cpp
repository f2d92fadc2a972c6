#include "shaders/graph/CpuExecutor.h"

#include "platform/MemoryStatus.h"
#include "platform/WorkerPool.h"
#include "shaders/graph/BlockPool.h"
#include "shaders/graph/ImageLives.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace compute {
namespace {

// The largest side of an image on this road: beyond it a row index or a
// picture's byte count would overflow in the kernels' arithmetic.
constexpr int kLargestSide = 65536;
// Picture memory at least this large (export-size pictures) stays for the
// next frame only while holding it does not raise a frame's peak (see
// keepsLargeBlocks); smaller blocks always stay, so the next frame faults in
// no fresh pages.
constexpr std::size_t kLargeBlock = std::size_t(128) << 20;

[[noreturn]] void fail(const QString &message)
{
    throw std::runtime_error(message.toStdString());
}

// An image's or buffer's memory. An image holds memory only while a run needs
// it (see ImageLives.h); a buffer from when it is made.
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
        // Refused now if it could never be held; its memory comes when a run
        // or an upload first needs it.
        if (!memstatus::fitsInAvailable(quint64(image.bytes())))
            throw OutOfMemory("not enough memory for the picture");
        auto memory = std::make_unique<Memory>();
        memory->image = {image.format(), image.size().width(), image.size().height(), nullptr};
        image.payload = std::move(memory);
    }

    void make(Buffer &buffer, const QString &) override
    {
        auto memory = std::make_unique<Memory>();
        memory->data = allocateBlock(buffer.bytes());
        memory->buffer = {memory->data, buffer.bytes()};
        buffer.payload = std::move(memory);
    }

    void forget(const Image &) override {}
    void forget(const Buffer &) override {}
    void beginRecording() override { m_resumePoints.clear(); }
    void endRecording() override {}
    void dropSteps() override { m_resumePoints.clear(); }
    void releaseMemory() override { m_pool.freeAll(); }
    void markResumePoint(std::size_t step) override { m_resumePoints.push_back(step); }

    void upload(Image &image, const void *data) override
    {
        hold(image, false);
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
        std::vector<const Image *> readBack;
        for (const ImageReadback &readback : images)
            readBack.push_back(readback.image);
        const std::vector<ImageLife> lives = imageLives(steps, firstStep, m_resumePoints, readBack);
        // So is a run whose pictures the memory left cannot hold.
        reserve(lives);
        const bool keepLarge = keepsLargeBlocks(lives, firstStep, steps.size());
        std::vector<std::vector<std::size_t>> starting(steps.size()), ending(steps.size());
        for (std::size_t k = 0; k < lives.size(); ++k) {
            starting[lives[k].first].push_back(k);
            if (!lives[k].kept)
                ending[lives[k].last].push_back(k);
        }
        // How many free blocks of each size the steps after step i still
        // take (a block given back beyond those is freed at once).
        std::vector<std::size_t> sizes;
        for (const ImageLife &life : lives)
            if (std::find(sizes.begin(), sizes.end(), life.image->bytes()) == sizes.end())
                sizes.push_back(life.image->bytes());
        std::vector<std::vector<std::size_t>> wanted(steps.size() + 1,
                                                     std::vector<std::size_t>(sizes.size(), 0));
        for (std::size_t z = 0; z < sizes.size(); ++z) {
            std::size_t need = 0;
            for (std::size_t j = steps.size(); j-- > firstStep;) {
                for (const std::size_t k : ending[j])
                    if (lives[k].image->bytes() == sizes[z])
                        need = need > 0 ? need - 1 : 0;
                for (const std::size_t k : starting[j])
                    if (lives[k].image->bytes() == sizes[z] && !memoryOf(lives[k].image)->data)
                        ++need;
                wanted[j][z] = need;
            }
        }
        for (std::size_t i = firstStep; i < steps.size(); ++i) {
            for (const std::size_t k : starting[i])
                hold(*lives[k].image, !lives[k].fresh);
            runStep(steps[i], *kernels[i - firstStep]);
            for (const std::size_t k : ending[i]) {
                giveBack(*lives[k].image);
                const std::size_t z = std::size_t(
                    std::find(sizes.begin(), sizes.end(), lives[k].image->bytes()) - sizes.begin());
                if (sizes[z] >= kLargeBlock && !keepLarge)
                    m_pool.keepAtMost(sizes[z], wanted[i + 1][z]);
            }
        }
        if (!keepLarge)
            m_pool.freeLarge(kLargeBlock);
        for (const ImageReadback &readback : images) {
            hold(*readback.image, true);
            *readback.data = QByteArray(reinterpret_cast<const char *>(memoryOf(readback.image)->data),
                                        qsizetype(readback.image->bytes()));
        }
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
        for (const Binding &b : step.bindings)
            if (b.isImage())
                hold(*b.image, true);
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

    // Gives the image memory unless it holds some; zeroed when `zero` (a life
    // that starts by reading sees zeros, as a new picture does).
    void hold(Image &image, bool zero)
    {
        Memory *memory = memoryOf(&image);
        if (memory->data)
            return;
        bool zeroed = false;
        memory->data = m_pool.take(image.bytes(), zeroed);
        if (zero && !zeroed)
            std::memset(memory->data, 0, image.bytes());
        memory->image.data = memory->data;
    }

    void giveBack(Image &image)
    {
        Memory *memory = memoryOf(&image);
        if (!memory->data)
            return;
        m_pool.give(image.bytes(), memory->data);
        memory->data = nullptr;
        memory->image.data = nullptr;
    }

    // Whether the large blocks a run uses may all stay for the next run of
    // the recording: holding every one of them (as many of each size as the
    // run has in use at once) must not hold more than the run's peak when
    // they are made as needed and freed once no later step uses them.
    static bool keepsLargeBlocks(const std::vector<ImageLife> &lives, std::size_t firstStep, std::size_t end)
    {
        std::vector<std::size_t> sizes;
        for (const ImageLife &life : lives)
            if (life.image->bytes() >= kLargeBlock &&
                std::find(sizes.begin(), sizes.end(), life.image->bytes()) == sizes.end())
                sizes.push_back(life.image->bytes());
        if (sizes.size() < 2)
            return true;
        // Blocks of each size in use during each step (a kept life holds its
        // block to the end; memory held from an earlier run, from the start).
        std::vector<std::vector<std::size_t>> inUse(sizes.size(),
                                                    std::vector<std::size_t>(end - firstStep, 0));
        for (const ImageLife &life : lives) {
            const auto at = std::find(sizes.begin(), sizes.end(), life.image->bytes());
            if (at == sizes.end())
                continue;
            const std::size_t from = memoryOf(life.image)->data ? firstStep : life.first;
            const std::size_t to = life.kept ? end - 1 : life.last;
            for (std::size_t i = from; i <= to; ++i)
                ++inUse[std::size_t(at - sizes.begin())][i - firstStep];
        }
        std::size_t each = 0, together = 0;
        for (std::size_t z = 0; z < sizes.size(); ++z)
            each += sizes[z] * *std::max_element(inUse[z].begin(), inUse[z].end());
        for (std::size_t i = 0; i < end - firstStep; ++i) {
            std::size_t held = 0;
            for (std::size_t z = 0; z < sizes.size(); ++z)
                held += sizes[z] * inUse[z][i];
            together = std::max(together, held);
        }
        return each <= together;
    }

    // Frees kept blocks no image of the run can use, then refuses the run
    // when the memory it still has to allocate is more than the system has.
    void reserve(const std::vector<ImageLife> &lives)
    {
        std::vector<std::size_t> sizes;
        for (const ImageLife &life : lives)
            sizes.push_back(life.image->bytes());
        m_pool.keepSizes(sizes);
        // The run played through with sizes only.
        std::vector<std::size_t> free = m_pool.freeSizes();
        std::unordered_map<const Image *, bool> holding;
        std::size_t fresh = 0;
        std::size_t step = lives.empty() ? 0 : lives.front().first;
        std::vector<const ImageLife *> open;
        auto endBefore = [&](std::size_t before) {
            for (auto it = open.begin(); it != open.end();) {
                if ((*it)->last < before) {
                    holding[(*it)->image] = false;
                    free.push_back((*it)->image->bytes());
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
        };
        for (const ImageLife &life : lives) {
            if (life.first != step) {
                endBefore(life.first);
                step = life.first;
            }
            const auto held = holding.find(life.image);
            const bool has = held == holding.end() ? memoryOf(life.image)->data != nullptr : held->second;
            if (!has) {
                const auto same = std::find(free.begin(), free.end(), life.image->bytes());
                if (same != free.end())
                    free.erase(same);
                else
                    fresh += life.image->bytes();
            }
            holding[life.image] = true;
            if (!life.kept)
                open.push_back(&life);
        }
        if (!memstatus::fitsInAvailable(quint64(fresh)))
            throw OutOfMemory("not enough memory for the picture");
    }

    int m_threads = 0;
    BlockPool m_pool;
    std::vector<std::size_t> m_resumePoints;
};

} // namespace

std::unique_ptr<Executor> makeCpuExecutor(int threads)
{
    return std::make_unique<CpuExecutor>(threads);
}

} // namespace compute
