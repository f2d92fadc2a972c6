#include "shaders/graph/CpuExecutor.h"

#include "platform/MemoryStatus.h"
#include "platform/WorkerPool.h"
#include "shaders/graph/ImageLives.h"

#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace compute {
namespace {

// The largest side of an image on this road: beyond it a row index or a
// picture's byte count would overflow in the kernels' arithmetic.
constexpr int kLargestSide = 65536;
// Picture memory at least this large (export-size pictures) is freed as soon
// as no later step of the run can use it, and at the end of each run; smaller
// blocks stay for the next frame, which then faults in no fresh pages.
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

// Zeroed memory: fresh pages come zeroed from the system, so large pictures
// cost no fill. Refused before allocating when the system cannot hold it.
std::byte *allocate(std::size_t bytes)
{
    if (!memstatus::fitsInAvailable(quint64(bytes)))
        throw OutOfMemory("not enough memory for the picture");
    auto *data = static_cast<std::byte *>(std::calloc(std::max<std::size_t>(bytes, 1), 1));
    if (!data)
        throw OutOfMemory("not enough memory for the picture");
    return data;
}

// Picture memory given back by images whose life ended, for the next image
// of the same size: a steady frame allocates (and faults in) nothing.
class BlockPool {
public:
    BlockPool() = default;
    BlockPool(const BlockPool &) = delete;
    BlockPool &operator=(const BlockPool &) = delete;
    ~BlockPool()
    {
        for (const Block &block : m_free)
            std::free(block.data);
    }

    // A block of `bytes`; `zeroed` says whether it holds zeros.
    std::byte *take(std::size_t bytes, bool &zeroed)
    {
        for (auto it = m_free.begin(); it != m_free.end(); ++it)
            if (it->bytes == bytes) {
                std::byte *data = it->data;
                m_free.erase(it);
                zeroed = false;
                return data;
            }
        zeroed = true;
        return allocate(bytes);
    }
    void give(std::size_t bytes, std::byte *data) { m_free.push_back({bytes, data}); }
    // Frees the blocks of sizes that `wanted` does not hold.
    void keepSizes(const std::vector<std::size_t> &wanted)
    {
        auto unwanted = [&](const Block &b) {
            return std::find(wanted.begin(), wanted.end(), b.bytes) == wanted.end();
        };
        for (const Block &block : m_free)
            if (unwanted(block))
                std::free(block.data);
        m_free.erase(std::remove_if(m_free.begin(), m_free.end(), unwanted), m_free.end());
    }
    // Keeps at most `count` blocks of `bytes`, freeing the rest.
    void keepAtMost(std::size_t bytes, std::size_t count)
    {
        for (auto it = m_free.begin(); it != m_free.end();) {
            if (it->bytes == bytes && count == 0) {
                std::free(it->data);
                it = m_free.erase(it);
            } else {
                if (it->bytes == bytes)
                    --count;
                ++it;
            }
        }
    }
    // Frees the blocks of at least `bytes`.
    void freeLarge(std::size_t bytes)
    {
        auto large = [&](const Block &b) { return b.bytes >= bytes; };
        for (const Block &block : m_free)
            if (large(block))
                std::free(block.data);
        m_free.erase(std::remove_if(m_free.begin(), m_free.end(), large), m_free.end());
    }
    std::vector<std::size_t> freeSizes() const
    {
        std::vector<std::size_t> sizes;
        for (const Block &block : m_free)
            sizes.push_back(block.bytes);
        return sizes;
    }

private:
    struct Block {
        std::size_t bytes;
        std::byte *data;
    };
    std::vector<Block> m_free;
};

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
        memory->data = allocate(buffer.bytes());
        memory->buffer = {memory->data, buffer.bytes()};
        buffer.payload = std::move(memory);
    }

    void forget(const Image &) override {}
    void forget(const Buffer &) override {}
    void beginRecording() override { m_resumePoints.clear(); }
    void endRecording() override {}
    void dropSteps() override { m_resumePoints.clear(); }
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
                if (sizes[z] >= kLargeBlock)
                    m_pool.keepAtMost(sizes[z], wanted[i + 1][z]);
            }
        }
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
