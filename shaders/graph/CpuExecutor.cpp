#include "shaders/graph/CpuExecutor.h"

#include "platform/MemoryStatus.h"
#include "platform/ReleasePages.h"
#include "platform/ThrowError.h"
#include "platform/UnsetBuffer.h"
#include "platform/WorkerPool.h"
#include "shaders/graph/BandPlan.h"
#include "shaders/graph/BlockPool.h"
#include "shaders/graph/ImageLives.h"
#include "shaders/graph/KernelReach.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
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

// Copies of picture memory go in chunks over the workers: one thread alone
// copies at a fraction of the memory's speed, and faults in the fresh pages it
// copies to one after another.
constexpr std::size_t kCopyChunk = std::size_t(8) << 20;

// Rows `fromRow` bytes apart into packed rows of `row` bytes, over the workers.
void copyRowsOnPool(std::byte *to, const std::byte *from, std::size_t fromRow, std::size_t row, int rows,
                    int threads)
{
    workers::forRows(
        rows,
        [&](int first, int last) {
            for (int y = first; y < last; ++y)
                std::memcpy(to + row * std::size_t(y), from + fromRow * std::size_t(y), row);
        },
        threads);
}

void copyOnPool(std::byte *to, const std::byte *from, std::size_t bytes, int threads)
{
    const int chunks = int((bytes + kCopyChunk - 1) / kCopyChunk);
    if (chunks <= 1) {
        std::memcpy(to, from, bytes);
        return;
    }
    workers::forPieces(chunks, chunks, threads, [&](int first, int last) {
        const std::size_t at = std::size_t(first) * kCopyChunk;
        const std::size_t length = std::min(bytes, std::size_t(last) * kCopyChunk) - at;
        std::memcpy(to + at, from + at, length);
    });
}

// An image's or buffer's memory. An image holds memory only while a run needs
// it (see ImageLives.h); a buffer from when it is made.
struct Memory : Payload {
    std::byte *data = nullptr;
    // Set while data is a caller's picture read in place (uploadNowShared).
    std::shared_ptr<const void> shared;
    CpuImage image;
    CpuBuffer buffer;
    ~Memory() override
    {
        if (!shared)
            freeBlock(data);
    }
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
    CpuExecutor(int threads, int bandRows) : m_threads(threads), m_bandRows(bandRows) {}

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
            throwError(failure);
        // Refused now if it could never be held; its memory comes when a run
        // or an upload first needs it.
        if (!memstatus::fitsInAvailable(quint64(image.bytes())))
            throw OutOfMemory("not enough memory for the picture");
        auto memory = std::make_unique<Memory>();
        memory->image = {image.format(), image.size().width(), image.size().height() * image.depth(), nullptr,
                         image.depth()};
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
    void releaseMemory() override
    {
        m_pool.freeAll();
        m_bandPool.freeAll();
    }
    void markResumePoint(std::size_t step) override { m_resumePoints.push_back(step); }
    void setRunsOnce(bool once) override { m_runsOnce = once; }
    void setFaultAhead(bool on) override { m_faultAhead = on; }

    void upload(Image &image, const void *data) override
    {
        ownMemory(image, false);
        hold(image, false);
        copyOnPool(memoryOf(&image)->data, static_cast<const std::byte *>(data), image.bytes(), m_threads);
    }
    void upload(Buffer &buffer, const void *data) override
    {
        std::memcpy(memoryOf(&buffer)->data, data, buffer.bytes());
    }
    void writeUniform(Buffer &buffer, const void *data) override { upload(buffer, data); }
    void uploadNow(Image &image, const void *data) override { upload(image, data); }

    // The caller's bytes become the image's memory: no copy, and no fresh
    // pages to fault in.
    void uploadNowHanded(Image &image, std::shared_ptr<void> owner, void *data) override
    {
        ownMemory(image, false);
        auto *block = static_cast<std::byte *>(data);
        handOver(block, std::move(owner));
        Memory *memory = memoryOf(&image);
        freeBlock(memory->data);
        memory->data = block;
        memory->image.data = memory->data;
    }

    // Rows copied straight into the image's memory, over the workers.
    void uploadNowRows(Image &image, const void *data, std::size_t rowBytes) override
    {
        if (rowBytes == packedRow(image)) {
            upload(image, data);
            return;
        }
        ownMemory(image, false);
        hold(image, false);
        copyRowsOnPool(memoryOf(&image)->data, static_cast<const std::byte *>(data), rowBytes,
                       packedRow(image), image.size().height(), m_threads);
    }

    void uploadNowShared(Image &image, std::shared_ptr<const void> owner, const void *data,
                         std::size_t rowBytes) override
    {
        // A run that is the recording's last gives its pictures' pages back
        // as it goes: it gets a copy.
        if (m_runsOnce) {
            uploadNowRows(image, data, rowBytes);
            return;
        }
        Memory *memory = memoryOf(&image);
        if (!memory->shared)
            freeBlock(memory->data);
        memory->data = static_cast<std::byte *>(const_cast<void *>(data));
        memory->shared = std::move(owner);
        memory->image.data = memory->data;
        memory->image.stride = rowBytes == packedRow(image) ? 0 : rowBytes;
    }

    void record(const Step &step) override
    {
        for (const Binding &b : step.bindings)
            if (b.point < 0 || b.point >= kMaxBindings || (b.isImage() ? !b.image : !b.buffer))
                throwError(QStringLiteral("cannot bind %1's resources").arg(QString::fromUtf8(step.kernel)));
    }

    double run(const std::vector<Step> &steps, std::size_t firstStep,
               const std::vector<ImageReadback> &images, const std::vector<BufferReadback> &buffers) override
    {
        QElapsedTimer timer;
        timer.start();
        // Every kernel is looked up before the first runs: a missing body
        // fails the run before it has changed anything.
        std::vector<const CpuKernel *> kernels;
        std::vector<std::optional<int>> reach;
        for (std::size_t i = firstStep; i < steps.size(); ++i) {
            const CpuKernel *kernel = cpuKernel(steps[i].kernel.constData());
            if (!kernel || !kernel->body)
                throwError(
                    QStringLiteral("kernel %1 has no CPU body").arg(QString::fromUtf8(steps[i].kernel)));
            kernels.push_back(kernel);
            reach.push_back(reachOf(steps[i]));
        }
        std::vector<const Image *> readBack;
        for (const ImageReadback &readback : images)
            readBack.push_back(readback.image);
        std::vector<ImageLife> lives = imageLives(steps, firstStep, m_resumePoints, readBack, !m_runsOnce);
        BandPlan plan = planBands(steps, firstStep, lives, reach, m_bandRows, kLargeBlock);
        if (!m_runsOnce) {
            keepNoRowsPicture(steps, firstStep, images, reach, lives, plan);
            writeKeptStraight(steps, images, lives, plan);
        }
        Run r(*this, steps, firstStep, std::move(lives));
        r.plan = std::move(plan);
        ownSharedPictures(steps, firstStep, r.lives, r.plan, images);
        r.schedule();
        // Only a run that is the recording's last skips the steps whose
        // results nothing reads: a caller of repeated runs (a benchmark, a
        // frame timed alone) may run a step for its own sake.
        const std::vector<bool> dead =
            m_runsOnce ? deadSteps(steps, firstStep, r.lives) : std::vector<bool>(steps.size(), false);
        // So is a run whose pictures the memory left cannot hold.
        reserve(r);
        r.seed();
        std::vector<RowsOut> rowsOut = rowsOutOf(r, images);
        // The last run of a recording frees the image after handing it over:
        // rows already handed go back to the system as the bands pass, unless
        // a later step still reads them.
        for (RowsOut &out : rowsOut) {
            if (m_runsOnce) {
                out.giveBack = out.segment && !readAfter(steps, dead, out.segment->end, out.readback->image);
                // Nothing reads the whole picture then: its rows go to the
                // caller from the band blocks, never copied into it.
                out.fromBands = out.giveBack;
            } else {
                // A picture kept by no life has its rows in band blocks only.
                out.fromBands = out.segment && !r.lives[out.life].kept;
            }
        }
        for (const BandSegment &segment : r.plan.segments) {
            if (segment.bandRows == 0) {
                for (std::size_t i = segment.first; i < segment.end; ++i) {
                    r.holdFrom(i);
                    r.bind(i, nullptr, 0);
                    if (!dead[i])
                        runStep(steps[i], *kernels[i - firstStep], 0, steps[i].size.height());
                    r.giveBackAfter(i);
                }
                continue;
            }
            r.holdFrom(segment.first);
            // Only a run that is the recording's last: a steady frame reuses
            // its blocks without faulting pages in again.
            const std::vector<std::size_t> readOnly =
                m_runsOnce ? r.readOnlyIn(segment) : std::vector<std::size_t>();
            int reads = 0; // rows above a band's first row its steps may read
            for (std::size_t i = segment.first; i < segment.end; ++i)
                reads = std::max(reads, segment.margin[i - segment.first] + reach[i - firstStep].value_or(0));
            std::vector<int> released(readOnly.size(), 0);
            for (int y0 = 0; y0 < segment.height; y0 += segment.bandRows) {
                const int y1 = std::min(segment.height, y0 + segment.bandRows);
                for (std::size_t i = segment.first; i < segment.end;) {
                    // In an export's run, steps that go row for row after one
                    // another run as one pass over the band: each piece of
                    // rows passes through all of them while its rows are in
                    // the cache, and the workers wait for each other once,
                    // not after every step. The window's renders (a zoom's
                    // print, a drag) measured no faster this way.
                    const std::size_t end =
                        m_runsOnce ? rowForRowEnd(segment, i, kernels, reach, firstStep) : i + 1;
                    for (std::size_t j = i; j < end; ++j)
                        for (const std::size_t k : r.bandStarting[j])
                            r.bandBlock[k] = takeBand(r.bandBytes[k]);
                    const int margin = segment.margin[i - segment.first];
                    const int top = std::max(0, y0 - margin), bottom = std::min(segment.height, y1 + margin);
                    if (end == i + 1) {
                        r.bind(i, &segment, y0);
                        if (!dead[i])
                            runStep(steps[i], *kernels[i - firstStep], top, bottom);
                    } else {
                        runRowForRow(r, segment, y0, i, end, kernels, firstStep, dead, top, bottom);
                    }
                    for (std::size_t j = i; j < end; ++j)
                        for (const std::size_t k : r.bandEnding[j]) {
                            const auto direct =
                                std::find_if(rowsOut.begin(), rowsOut.end(), [&](const RowsOut &out) {
                                    return out.fromBands && out.life == k && out.segment == &segment;
                                });
                            if (direct != rowsOut.end())
                                direct->handBand(r.bandRows(k, y0), y0, y1);
                            else if (r.plan.writtenBack[k])
                                r.writeBack(k, y0, y1);
                            m_bandPool.give(r.bandBytes[k], r.bandBlock[k]);
                            r.bandBlock[k] = nullptr;
                        }
                    i = end;
                }
                // Rows of pictures only read here that no later band reads.
                const int done = std::min(segment.height, y0 + segment.bandRows) - reads - 2;
                for (std::size_t j = 0; j < readOnly.size(); ++j)
                    if (done > released[j]) {
                        const std::size_t k = readOnly[j];
                        const std::size_t row = std::size_t(r.lives[k].image->size().width()) *
                                                std::size_t(bytesPerPixel(r.lives[k].image->format()));
                        pages::release(r.block[k] + row * std::size_t(released[j]),
                                       row * std::size_t(done - released[j]));
                        released[j] = done;
                    }
                for (RowsOut &out : rowsOut)
                    if (out.segment == &segment)
                        out.handTo(r.block[out.life], y1);
            }
            r.giveBackAfter(segment.end - 1);
        }
        r.finish();
        if (m_runsOnce) {
            m_pool.freeAll();
            m_bandPool.freeAll();
        } else if (!r.keepLarge) {
            m_pool.freeLarge(kLargeBlock);
        }
        for (RowsOut &out : rowsOut) {
            Image &image = *out.readback->image;
            // All handed from the band blocks, with no picture kept.
            if (!memoryOf(&image)->data && out.given >= image.size().height())
                continue;
            hold(image, true);
            Memory *memory = memoryOf(&image);
            out.handTo(memory->data, image.size().height());
            if (m_runsOnce) {
                freeBlock(memory->data);
                memory->data = nullptr;
                memory->image.data = nullptr;
            }
        }
        for (const ImageReadback &readback : images) {
            if (readback.rows)
                continue;
            hold(*readback.image, true);
            Memory *memory = memoryOf(readback.image);
            const std::size_t bytes = readback.image->bytes();
            char *to = nullptr;
            if (readback.place) {
                readback.data->clear();
                to = static_cast<char *>(readback.place(bytes));
            } else {
                *readback.data = QByteArray(qsizetype(bytes), Qt::Uninitialized);
                to = readback.data->data();
            }
            // In chunks over the workers (see copyOnPool). In a run that is
            // the recording's last nothing reads the image after this copy:
            // its pages go back as they are copied, so the picture is not
            // held twice.
            constexpr std::size_t kChunk = kCopyChunk;
            const std::byte *const from = memory->data;
            const bool giveBack = m_runsOnce;
            const int chunks = int((bytes + kChunk - 1) / kChunk);
            workers::forPieces(chunks, chunks, m_threads, [&](int first, int last) {
                for (int c = first; c < last; ++c) {
                    const std::size_t at = std::size_t(c) * kChunk, n = std::min(kChunk, bytes - at);
                    std::memcpy(to + at, from + at, n);
                    if (giveBack)
                        pages::release(memory->data + at, n);
                }
            });
            if (giveBack) {
                freeBlock(memory->data);
                memory->data = nullptr;
                memory->image.data = nullptr;
            }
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
            throwError(QStringLiteral("kernel %1 has no CPU body").arg(QString::fromUtf8(step.kernel)));
        for (const Binding &b : step.bindings)
            if (b.isImage()) {
                if (writes(b))
                    ownMemory(*b.image, true);
                hold(*b.image, true);
            }
        runStep(step, *kernel, 0, step.size.height());
    }

private:
    static bool writes(const Binding &b) { return b.isStorageImage() && b.kind != Binding::Kind::ImageLoad; }

    static std::size_t packedRow(const Image &image)
    {
        return std::size_t(image.size().width()) * std::size_t(bytesPerPixel(image.format()));
    }

    // Gives an image reading a caller's picture in place memory of its own,
    // rows packed: a copy of the picture when `keep`, else (a whole upload
    // follows) none.
    void ownMemory(Image &image, bool keep)
    {
        Memory *memory = memoryOf(&image);
        if (!memory->shared)
            return;
        const std::byte *from = memory->data;
        const std::size_t fromRow = memory->image.rowBytes();
        memory->data = nullptr;
        memory->image.stride = 0;
        if (keep) {
            bool zeroed = false;
            memory->data = takeFrom(m_pool, image.bytes(), zeroed);
            if (fromRow == packedRow(image))
                copyOnPool(memory->data, from, image.bytes(), m_threads);
            else
                copyRowsOnPool(memory->data, from, fromRow, packedRow(image), image.size().height(),
                               m_threads);
        }
        memory->image.data = memory->data;
        memory->shared.reset();
    }

    // A caller's picture is only ever read, and only by a life that holds it
    // whole past the run: one that a step writes, or that the run would give
    // back or hold in bands, gets memory of its own first; so does one read
    // back from rows inside a larger picture, since readbacks copy packed rows.
    void ownSharedPictures(const std::vector<Step> &steps, std::size_t firstStep,
                           const std::vector<ImageLife> &lives, const BandPlan &plan,
                           const std::vector<ImageReadback> &readBack)
    {
        for (const ImageReadback &readback : readBack)
            if (memoryOf(readback.image)->image.stride)
                ownMemory(*readback.image, true);
        for (std::size_t i = firstStep; i < steps.size(); ++i)
            for (const Binding &b : steps[i].bindings)
                if (b.isImage() && memoryOf(b.image)->shared && (m_runsOnce || writes(b)))
                    ownMemory(*b.image, true);
        for (std::size_t k = 0; k < lives.size(); ++k)
            if (memoryOf(lives[k].image)->shared && (!lives[k].kept || plan.banded[k]))
                ownMemory(*lives[k].image, true);
    }

    CpuDispatch dispatchOf(const Step &step) const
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
        return dispatch;
    }

    // The step's reach from its uniform blocks; none when they cannot say.
    std::optional<int> reachOf(const Step &step) const
    {
        try {
            return verticalReach(step.kernel, dispatchOf(step));
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    // Runs rows [firstRow, lastRow) of the step.
    void runStep(const Step &step, const CpuKernel &kernel, int firstRow, int lastRow) const
    {
        const CpuDispatch dispatch = dispatchOf(step);
        const int rows = lastRow - firstRow;
        if (rows <= 0 || step.size.width() <= 0)
            return;
        try {
            if (kernel.serial)
                kernel.body(dispatch, firstRow, lastRow);
            else
                workers::forRows(
                    rows,
                    [&](int first, int last) { kernel.body(dispatch, firstRow + first, firstRow + last); },
                    m_threads);
        } catch (const std::exception &error) {
            throwError(QStringLiteral("kernel %1 failed: %2")
                           .arg(QString::fromUtf8(step.kernel), QString::fromUtf8(error.what())));
        }
    }

    // The end of the steps from `first` on that may run row for row as one
    // pass: every one after the first reads no row but its own (reach 0),
    // all have the band's same margin, and none splits its own work. A band
    // block given back in between is then not taken again by a later step
    // of the pass: each piece of rows still reads it.
    static std::size_t rowForRowEnd(const BandSegment &segment, std::size_t first,
                                    const std::vector<const CpuKernel *> &kernels,
                                    const std::vector<std::optional<int>> &reach, std::size_t firstStep)
    {
        std::size_t end = first + 1;
        if (kernels[first - firstStep]->serial)
            return end;
        const int margin = segment.margin[first - segment.first];
        while (end < segment.end && !kernels[end - firstStep]->serial &&
               segment.margin[end - segment.first] == margin && reach[end - firstStep] == 0)
            ++end;
        return end;
    }

    // Steps [first, end) of a band over rows [top, bottom): each piece of
    // rows through every step in order. Each step's dispatch keeps the
    // memory bound for it, since one image may hold two lives in the pass.
    template <typename RunT>
    void runRowForRow(RunT &r, const BandSegment &segment, int y0, std::size_t first, std::size_t end,
                      const std::vector<const CpuKernel *> &kernels, std::size_t firstStep,
                      const std::vector<bool> &dead, int top, int bottom) const
    {
        const std::size_t n = end - first;
        std::vector<CpuDispatch> dispatches(n);
        std::vector<std::array<CpuImage, kMaxBindings>> bound(n);
        for (std::size_t j = 0; j < n; ++j) {
            r.bind(first + j, &segment, y0);
            dispatches[j] = dispatchOf(r.steps[first + j]);
            for (std::size_t b = 0; b < dispatches[j].bindings.size(); ++b)
                if (CpuImage *&image = dispatches[j].bindings[b].image) {
                    bound[j][b] = *image;
                    image = &bound[j][b];
                }
        }
        if (bottom <= top)
            return;
        workers::forRows(
            bottom - top,
            [&](int a, int b) {
                for (std::size_t j = 0; j < n; ++j) {
                    const std::size_t i = first + j;
                    if (dead[i] || r.steps[i].size.width() <= 0)
                        continue;
                    try {
                        kernels[i - firstStep]->body(dispatches[j], top + a, top + b);
                    } catch (const std::exception &error) {
                        throwError(
                            QStringLiteral("kernel %1 failed: %2")
                                .arg(QString::fromUtf8(r.steps[i].kernel), QString::fromUtf8(error.what())));
                    }
                }
            },
            m_threads);
    }

    // Steps whose results nothing reads: they write no buffer, and each
    // image they write ends its life there without outlasting the run (the
    // display image of an export that reads back only floats).
    static std::vector<bool> deadSteps(const std::vector<Step> &steps, std::size_t firstStep,
                                       const std::vector<ImageLife> &lives)
    {
        std::vector<bool> dead(steps.size(), false);
        for (std::size_t i = firstStep; i < steps.size(); ++i) {
            bool writes = false, unread = true;
            for (const Binding &b : steps[i].bindings) {
                if (!b.isImage()) {
                    unread = unread && !(b.kind == Binding::Kind::BufferStore ||
                                         b.kind == Binding::Kind::BufferLoadStore);
                    continue;
                }
                if (!b.isStorageImage() || b.kind == Binding::Kind::ImageLoad)
                    continue;
                writes = true;
                const ImageLife &life = lives[lifeAt(lives, b.image, i)];
                unread = unread && life.last == i && !life.kept;
            }
            dead[i] = writes && unread;
        }
        return dead;
    }

    // A readback whose rows go to the caller as they are finished.
    struct RowsOut {
        const ImageReadback *readback = nullptr;
        std::size_t life = 0;                 // the life the run ends with
        const BandSegment *segment = nullptr; // banded, writing the image last; none: at the end
        int given = 0;
        bool giveBack = false;  // the handed rows' pages go back to the system
        bool fromBands = false; // the rows are handed from the band blocks

        // A band's own rows [first, end), held from `rows` on; they follow
        // the rows handed before.
        void handBand(const std::byte *rows, int first, int end)
        {
            if (end <= first)
                return;
            if (first != given)
                throwError(QStringLiteral("the print's rows came out of order"));
            readback->rows(rows, first, end);
            given = end;
        }

        // Rows up to end of the whole picture at `whole`.
        void handTo(std::byte *whole, int end)
        {
            if (end <= given || !whole)
                return;
            const Image &image = *readback->image;
            const std::size_t row =
                std::size_t(image.size().width()) * std::size_t(bytesPerPixel(image.format()));
            readback->rows(whole + row * std::size_t(given), given, end);
            if (giveBack)
                pages::release(whole + row * std::size_t(given), row * std::size_t(end - given));
            given = end;
        }
    };

    // Whether a step from `from` on that runs binds the image.
    static bool readAfter(const std::vector<Step> &steps, const std::vector<bool> &dead, std::size_t from,
                          const Image *image)
    {
        for (std::size_t i = from; i < steps.size(); ++i)
            if (!dead[i])
                for (const Binding &b : steps[i].bindings)
                    if (b.isImage() && b.image == image)
                        return true;
        return false;
    }

    template <typename RunT>
    static std::vector<RowsOut> rowsOutOf(const RunT &r, const std::vector<ImageReadback> &images)
    {
        std::vector<RowsOut> found;
        for (const ImageReadback &readback : images) {
            if (!readback.rows)
                continue;
            RowsOut out;
            out.readback = &readback;
            out.life = r.lives.size();
            for (std::size_t k = 0; k < r.lives.size(); ++k)
                if (r.lives[k].image == readback.image && r.lives[k].kept)
                    out.life = k;
            // One kept by no life (see keepNoRowsPicture) ends with its last.
            if (out.life == r.lives.size())
                for (std::size_t k = 0; k < r.lives.size(); ++k)
                    if (r.lives[k].image == readback.image)
                        out.life = k;
            const std::optional<std::size_t> lastWrite = lastWriteOf(r.steps, r.firstStep, readback.image);
            // Rows are whole once their band has passed the segment's last
            // step, where a banded image is written back: only when that
            // segment bands the whole image's height.
            if (lastWrite && out.life < r.lives.size())
                out.segment = handingSegment(r.plan, r.lives, out.life, *lastWrite);
            found.push_back(out);
        }
        return found;
    }

    // The last step from firstStep on that writes the image.
    static std::optional<std::size_t> lastWriteOf(const std::vector<Step> &steps, std::size_t firstStep,
                                                  const Image *image)
    {
        std::optional<std::size_t> last;
        for (std::size_t i = firstStep; i < steps.size(); ++i)
            for (const Binding &b : steps[i].bindings)
                if (b.image == image && b.isStorageImage() && b.kind != Binding::Kind::ImageLoad)
                    last = i;
        return last;
    }

    // The banded segment whose bands finish the rows of life k, written last
    // at step lastWrite: one that bands the image's whole height, and in
    // which the life is written back or ends. None: the rows are whole only
    // at the end of the run.
    static const BandSegment *handingSegment(const BandPlan &plan, const std::vector<ImageLife> &lives,
                                             std::size_t k, std::size_t lastWrite)
    {
        const ImageLife &life = lives[k];
        if (!plan.writtenBack[k] && !(plan.banded[k] && !life.kept && life.last == lastWrite))
            return nullptr;
        for (const BandSegment &segment : plan.segments)
            if (lastWrite >= segment.first && lastWrite < segment.end && segment.bandRows > 0 &&
                segment.height == life.image->size().height())
                return &segment;
        return nullptr;
    }

    // A recording run again keeps its read-back pictures between runs. One
    // handed over by rows that no step reads, and that the run writes whole,
    // needs nothing kept: planned without it, its rows
    // go to the caller from the band blocks, and no whole picture is made,
    // faulted in or copied into. The first plan stays unless every such
    // picture is then banded to its last write.
    void keepNoRowsPicture(const std::vector<Step> &steps, std::size_t firstStep,
                           const std::vector<ImageReadback> &images,
                           const std::vector<std::optional<int>> &reach, std::vector<ImageLife> &lives,
                           BandPlan &plan) const
    {
        const auto readBySomeStep = [&](const Image *image) {
            for (const Step &step : steps)
                for (const Binding &b : step.bindings)
                    if (b.isImage() && b.image == image && b.kind != Binding::Kind::ImageStore)
                        return true;
            return false;
        };
        std::vector<const Image *> kept, handed;
        for (const ImageReadback &readback : images)
            (readback.rows && !readBySomeStep(readback.image) ? handed : kept).push_back(readback.image);
        if (handed.empty())
            return;
        std::vector<ImageLife> slimLives = imageLives(steps, firstStep, m_resumePoints, kept, true);
        BandPlan slimPlan = planBands(steps, firstStep, slimLives, reach, m_bandRows, kLargeBlock);
        for (const Image *image : handed) {
            std::optional<std::size_t> last;
            for (std::size_t k = 0; k < slimLives.size(); ++k)
                if (slimLives[k].image == image)
                    last = k;
            const std::optional<std::size_t> lastWrite = lastWriteOf(steps, firstStep, image);
            if (!last || !lastWrite || !slimLives[*last].fresh || slimLives[*last].kept ||
                !slimPlan.banded[*last] || !handingSegment(slimPlan, slimLives, *last, *lastWrite))
                return;
        }
        lives = std::move(slimLives);
        plan = std::move(slimPlan);
    }

    // A picture kept only for a later run's resume holds its whole block
    // through the run anyway: the one step that writes it writes its bands'
    // rows straight into it, not into band blocks copied into it as each band
    // ends. A band's margin rows are written again, with the same values, by
    // the band below; so no second step may change them in place.
    static void writeKeptStraight(const std::vector<Step> &steps, const std::vector<ImageReadback> &images,
                                  const std::vector<ImageLife> &lives, BandPlan &plan)
    {
        for (std::size_t k = 0; k < lives.size(); ++k) {
            const ImageLife &life = lives[k];
            if (!life.kept || !plan.banded[k])
                continue;
            const bool readBack =
                std::any_of(images.begin(), images.end(),
                            [&](const ImageReadback &readback) { return readback.image == life.image; });
            bool oneWriter = true;
            for (std::size_t i = life.first + 1; i <= life.last && i < steps.size(); ++i)
                for (const Binding &b : steps[i].bindings)
                    oneWriter = oneWriter && !(b.image == life.image && b.isStorageImage() &&
                                               b.kind != Binding::Kind::ImageLoad);
            if (!readBack && oneWriter) {
                plan.banded[k] = false;
                plan.writtenBack[k] = false;
            }
        }
    }

    // A block of the pool; a fresh one faulted in first where asked (see
    // setFaultAhead). Faulting keeps its zeros.
    std::byte *takeFrom(BlockPool &pool, std::size_t bytes, bool &zeroed)
    {
        std::byte *data = pool.take(bytes, zeroed);
        if (zeroed && m_faultAhead)
            unset::prepare(data, bytes);
        return data;
    }

    std::byte *takeBand(std::size_t bytes)
    {
        bool zeroed = false;
        return takeFrom(m_bandPool, bytes, zeroed);
    }

    // One run's memory: the block each life holds, over which steps, and the
    // band-sized blocks of the lives held in bands. A run that fails gives
    // every block back, leaving each image the memory it held before.
    struct Run {
        Run(CpuExecutor &executor, const std::vector<Step> &steps, std::size_t firstStep,
            std::vector<ImageLife> imageLives)
            : e(executor), steps(steps), firstStep(firstStep), lives(std::move(imageLives))
        {
        }
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;
        ~Run()
        {
            if (!done)
                abandon();
        }

        // Works out, from the plan, when each life holds which memory.
        void schedule()
        {
            const std::size_t n = lives.size();
            holdFirst.assign(n, 0);
            holdLast.assign(n, 0);
            seeded.assign(n, false);
            block.assign(n, nullptr);
            bandBlock.assign(n, nullptr);
            bandBytes.assign(n, 0);
            bandMargin.assign(n, 0);
            bandSegment.assign(n, nullptr);
            for (auto *list : {&starting, &ending, &bandStarting, &bandEnding})
                list->assign(steps.size(), {});
            std::vector<const BandSegment *> segmentOf(steps.size(), nullptr);
            for (const BandSegment &segment : plan.segments)
                for (std::size_t i = segment.first; i < segment.end; ++i)
                    segmentOf[i] = &segment;
            std::unordered_set<const Image *> seen;
            for (std::size_t k = 0; k < n; ++k) {
                const ImageLife &life = lives[k];
                const bool firstLife = seen.insert(life.image).second;
                const BandSegment *from = segmentOf[life.first];
                if (plan.banded[k]) {
                    const int margin = from->margin[life.first - from->first];
                    // Every band block of a segment has room for its widest
                    // margin, so blocks of one format serve any life of it.
                    const int widest = *std::max_element(from->margin.begin(), from->margin.end());
                    const int rows = std::min(from->height, from->bandRows + 2 * widest);
                    bandMargin[k] = margin;
                    bandBytes[k] = std::size_t(rows) * std::size_t(life.image->size().width()) *
                                   std::size_t(bytesPerPixel(life.image->format()));
                    bandSegment[k] = from;
                    bandStarting[life.first].push_back(k);
                    // One written back keeps its band to the end of the band.
                    bandEnding[plan.writtenBack[k] ? from->end - 1 : life.last].push_back(k);
                    if (!plan.writtenBack[k])
                        continue;
                }
                seeded[k] = firstLife && memoryOf(life.image)->data;
                // In a banded segment a whole block is held over all its
                // steps: every band passes through them.
                holdFirst[k] = from->bandRows ? from->first : life.first;
                const BandSegment *to = segmentOf[life.last];
                holdLast[k] = life.kept ? steps.size() - 1 : to->bandRows ? to->end - 1 : life.last;
                starting[holdFirst[k]].push_back(k);
                if (!life.kept)
                    ending[holdLast[k]].push_back(k);
            }
            lifeOf.assign(steps.size(), {});
            for (std::size_t i = firstStep; i < steps.size(); ++i)
                for (const Binding &b : steps[i].bindings)
                    lifeOf[i].push_back(b.isImage() ? lifeAt(lives, b.image, i) : 0);
            keepLarge = keepsLargeBlocks();
            // How many free blocks of each size the steps after step i still
            // take (a large block given back beyond those is freed at once
            // unless large blocks stay for the next run).
            for (std::size_t k = 0; k < n; ++k)
                if (whole(k) && std::find(sizes.begin(), sizes.end(), bytesOf(k)) == sizes.end())
                    sizes.push_back(bytesOf(k));
            wanted.assign(steps.size() + 1, std::vector<std::size_t>(sizes.size(), 0));
            for (std::size_t z = 0; z < sizes.size(); ++z) {
                std::size_t need = 0;
                for (std::size_t j = steps.size(); j-- > firstStep;) {
                    for (const std::size_t k : ending[j])
                        if (bytesOf(k) == sizes[z])
                            need = need > 0 ? need - 1 : 0;
                    for (const std::size_t k : starting[j])
                        if (bytesOf(k) == sizes[z] && !seeded[k])
                            ++need;
                    wanted[j][z] = need;
                }
            }
        }

        std::size_t bytesOf(std::size_t k) const { return lives[k].image->bytes(); }

        // Lives held whole that end in a banded segment which only reads
        // them, row for row with its dispatches, and that nothing reads after
        // the run: their rows can go back to the system as the bands pass.
        std::vector<std::size_t> readOnlyIn(const BandSegment &segment) const
        {
            std::vector<std::size_t> found;
            for (std::size_t k = 0; k < lives.size(); ++k) {
                const ImageLife &life = lives[k];
                if (!whole(k) || plan.banded[k] || life.kept || !block[k] || life.last < segment.first ||
                    life.last >= segment.end || life.image->size().height() != segment.height ||
                    life.image->depth() != 1)
                    continue;
                bool written = false;
                for (std::size_t i = std::max(segment.first, life.first); i <= life.last; ++i)
                    for (const Binding &b : steps[i].bindings)
                        written = written || (b.image == life.image && b.isStorageImage() &&
                                              b.kind != Binding::Kind::ImageLoad);
                if (!written)
                    found.push_back(k);
            }
            return found;
        }
        // Whether a life holds a block the whole picture's size.
        bool whole(std::size_t k) const { return !plan.banded[k] || plan.writtenBack[k]; }

        // Whether the large blocks a run uses may all stay for the next run
        // of the recording: holding every one of them (as many of each size
        // as the run has in use at once) must not hold more than the run's
        // peak when they are made as needed and freed once no later step
        // uses them.
        bool keepsLargeBlocks() const
        {
            std::vector<std::size_t> large;
            for (std::size_t k = 0; k < lives.size(); ++k)
                if (whole(k) && bytesOf(k) >= kLargeBlock &&
                    std::find(large.begin(), large.end(), bytesOf(k)) == large.end())
                    large.push_back(bytesOf(k));
            if (large.size() < 2)
                return true;
            const std::size_t count = steps.size() - firstStep;
            std::vector<std::vector<std::size_t>> inUse(large.size(), std::vector<std::size_t>(count, 0));
            for (std::size_t k = 0; k < lives.size(); ++k) {
                const auto at = std::find(large.begin(), large.end(), bytesOf(k));
                if (!whole(k) || at == large.end())
                    continue;
                for (std::size_t i = seeded[k] ? firstStep : holdFirst[k]; i <= holdLast[k]; ++i)
                    ++inUse[std::size_t(at - large.begin())][i - firstStep];
            }
            std::size_t each = 0, together = 0;
            for (std::size_t z = 0; z < large.size(); ++z)
                each += large[z] * *std::max_element(inUse[z].begin(), inUse[z].end());
            for (std::size_t i = 0; i < count; ++i) {
                std::size_t held = 0;
                for (std::size_t z = 0; z < large.size(); ++z)
                    held += large[z] * inUse[z][i];
                together = std::max(together, held);
            }
            return each <= together;
        }

        // Each image's memory from before the run goes to its first life,
        // or back to the pool when that life is held in bands.
        void seed()
        {
            std::unordered_set<const Image *> seen;
            for (std::size_t k = 0; k < lives.size(); ++k) {
                Memory *memory = memoryOf(lives[k].image);
                if (!seen.insert(lives[k].image).second || !memory->data)
                    continue;
                if (seeded[k])
                    block[k] = memory->data;
                else if (std::find(sizes.begin(), sizes.end(), bytesOf(k)) != sizes.end())
                    e.m_pool.give(bytesOf(k), memory->data);
                else
                    freeBlock(memory->data);
                memory->data = nullptr;
            }
        }

        void holdFrom(std::size_t step)
        {
            for (const std::size_t k : starting[step]) {
                if (block[k])
                    continue;
                bool zeroed = false;
                block[k] = e.takeFrom(e.m_pool, bytesOf(k), zeroed);
                // A life that starts by reading sees zeros, as a new picture does.
                if (!lives[k].fresh && !zeroed)
                    std::memset(block[k], 0, bytesOf(k));
            }
        }

        void giveBackAfter(std::size_t step)
        {
            for (const std::size_t k : ending[step]) {
                e.m_pool.give(bytesOf(k), block[k]);
                block[k] = nullptr;
                const std::size_t z =
                    std::size_t(std::find(sizes.begin(), sizes.end(), bytesOf(k)) - sizes.begin());
                if (sizes[z] >= kLargeBlock && !keepLarge)
                    e.m_pool.keepAtMost(sizes[z], wanted[step + 1][z]);
            }
        }

        // Points each image the step binds at its life's memory; a band's
        // block holds rows from the band's first row less the margin on.
        void bind(std::size_t step, const BandSegment *segment, int y0)
        {
            const std::vector<Binding> &bindings = steps[step].bindings;
            for (std::size_t b = 0; b < bindings.size(); ++b) {
                if (!bindings[b].isImage())
                    continue;
                const std::size_t k = lifeOf[step][b];
                CpuImage &image = memoryOf(bindings[b].image)->image;
                if (segment && bandSegment[k] == segment) {
                    const std::size_t skipped =
                        std::size_t(std::max(0, y0 - bandMargin[k])) * image.rowBytes();
                    image.data = reinterpret_cast<std::byte *>(
                        reinterpret_cast<std::uintptr_t>(bandBlock[k]) - std::uintptr_t(skipped));
                } else {
                    image.data = block[k];
                }
            }
        }

        // Where a band's own rows, from y0 on, lie in its block.
        const std::byte *bandRows(std::size_t k, int y0) const
        {
            const std::size_t row = std::size_t(lives[k].image->size().width()) *
                                    std::size_t(bytesPerPixel(lives[k].image->format()));
            const std::size_t origin = std::size_t(std::max(0, y0 - bandMargin[k]));
            return bandBlock[k] + row * (std::size_t(y0) - origin);
        }

        // Copies a band's own rows [y0, y1) into the life's whole block.
        void writeBack(std::size_t k, int y0, int y1)
        {
            const std::size_t row = std::size_t(lives[k].image->size().width()) *
                                    std::size_t(bytesPerPixel(lives[k].image->format()));
            copyOnPool(block[k] + row * std::size_t(y0), bandRows(k, y0), row * std::size_t(y1 - y0),
                       e.m_threads);
        }

        // The kept lives' blocks become their images' memory.
        void finish()
        {
            for (std::size_t k = 0; k < lives.size(); ++k)
                if (block[k]) {
                    memoryOf(lives[k].image)->data = block[k];
                    block[k] = nullptr;
                }
            for (const ImageLife &life : lives)
                memoryOf(life.image)->image.data = memoryOf(life.image)->data;
            done = true;
        }

        void abandon()
        {
            for (std::size_t k = 0; k < lives.size(); ++k) {
                Memory *memory = memoryOf(lives[k].image);
                if (block[k] && !memory->data)
                    memory->data = block[k];
                else if (block[k])
                    e.m_pool.give(bytesOf(k), block[k]);
                if (bandBlock[k])
                    e.m_bandPool.give(bandBytes[k], bandBlock[k]);
            }
            for (const ImageLife &life : lives)
                memoryOf(life.image)->image.data = memoryOf(life.image)->data;
        }

        CpuExecutor &e;
        const std::vector<Step> &steps;
        std::size_t firstStep;
        std::vector<ImageLife> lives;
        BandPlan plan;
        // Lives held whole: the steps they hold a block over, and whether
        // it is the memory their image kept from before the run.
        std::vector<std::size_t> holdFirst, holdLast;
        std::vector<bool> seeded;
        std::vector<std::byte *> block, bandBlock;
        // Lives held in bands: their block's size, and the margin of rows
        // above the band it starts at.
        std::vector<std::size_t> bandBytes;
        std::vector<int> bandMargin;
        std::vector<const BandSegment *> bandSegment;
        // Per step: the lives that take or give back a block there.
        std::vector<std::vector<std::size_t>> starting, ending, bandStarting, bandEnding;
        // Per step, per binding: the life of the image bound.
        std::vector<std::vector<std::size_t>> lifeOf;
        std::vector<std::size_t> sizes;
        std::vector<std::vector<std::size_t>> wanted;
        bool keepLarge = true;
        bool done = false;
    };

    // Gives the image memory unless it holds some; zeroed when `zero` (a life
    // that starts by reading sees zeros, as a new picture does).
    void hold(Image &image, bool zero)
    {
        Memory *memory = memoryOf(&image);
        if (memory->data)
            return;
        bool zeroed = false;
        memory->data = takeFrom(m_pool, image.bytes(), zeroed);
        if (zero && !zeroed)
            std::memset(memory->data, 0, image.bytes());
        memory->image.data = memory->data;
    }

    // Frees kept blocks no image of the run can use, then refuses the run
    // when the memory it still has to allocate is more than the system has.
    void reserve(const Run &r)
    {
        std::vector<std::size_t> whole, banded;
        for (std::size_t k = 0; k < r.lives.size(); ++k) {
            if (r.plan.banded[k])
                banded.push_back(r.bandBytes[k]);
            if (r.whole(k))
                whole.push_back(r.bytesOf(k));
        }
        m_pool.keepSizes(whole);
        m_bandPool.keepSizes(banded);
        std::size_t fresh = 0;
        auto take = [&](std::vector<std::size_t> &free, std::size_t bytes) {
            const auto same = std::find(free.begin(), free.end(), bytes);
            if (same != free.end())
                free.erase(same);
            else
                fresh += bytes;
        };
        // Whole blocks, in the order the run takes them; the memory of images
        // whose first life is held in bands goes to the pool first.
        std::vector<std::size_t> free = m_pool.freeSizes();
        std::unordered_set<const Image *> seen;
        std::vector<std::size_t> order;
        for (std::size_t k = 0; k < r.lives.size(); ++k) {
            const bool firstLife = seen.insert(r.lives[k].image).second;
            if (r.whole(k))
                order.push_back(k);
            else if (firstLife && memoryOf(r.lives[k].image)->data &&
                     std::find(whole.begin(), whole.end(), r.bytesOf(k)) != whole.end())
                free.push_back(r.bytesOf(k));
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return r.holdFirst[a] < r.holdFirst[b]; });
        std::vector<std::size_t> open;
        for (const std::size_t k : order) {
            for (auto it = open.begin(); it != open.end();) {
                if (!r.lives[*it].kept && r.holdLast[*it] < r.holdFirst[k]) {
                    free.push_back(r.bytesOf(*it));
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
            if (!r.seeded[k])
                take(free, r.bytesOf(k));
            open.push_back(k);
        }
        // Band blocks: one band of each banded segment, in step order.
        std::vector<std::size_t> bandFree = m_bandPool.freeSizes();
        for (const BandSegment &segment : r.plan.segments)
            for (std::size_t i = segment.first; segment.bandRows && i < segment.end; ++i) {
                for (const std::size_t k : r.bandStarting[i])
                    take(bandFree, r.bandBytes[k]);
                for (const std::size_t k : r.bandEnding[i])
                    bandFree.push_back(r.bandBytes[k]);
            }
        if (!memstatus::fitsInAvailable(quint64(fresh)))
            throw OutOfMemory("not enough memory for the picture");
    }

    int m_threads = 0;
    int m_bandRows = 0;
    bool m_runsOnce = false;
    bool m_faultAhead = false;
    BlockPool m_pool;
    BlockPool m_bandPool;
    std::vector<std::size_t> m_resumePoints;
};

} // namespace

std::unique_ptr<Executor> makeCpuExecutor(int threads, int bandRows)
{
    return std::make_unique<CpuExecutor>(threads, bandRows);
}

} // namespace compute
