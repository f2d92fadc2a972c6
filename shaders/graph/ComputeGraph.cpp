/*
 * Records compute steps and owns the images and buffers they bind, while an Executor provides the
 * memory and runs the steps. After reset, each call to image, buffer or uniforms takes the next
 * slot of its pool, so a recording that asks for the same things in the same order gets the same
 * objects back. Objects that no longer fit are retired, since recorded steps point at them, and
 * trim destroys them along with the unused slots. Owned objects lie outside this scheme and last
 * until release or the destructor.
 */
#include "shaders/graph/ComputeGraph.h"

#include "platform/ThrowError.h"
#include "platform/WorkerPool.h"
#include "shaders/graph/ImageStats.h"

#include <QFloat16>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace compute {
namespace {

// Takes four channels per pixel, at 8 bytes for RGBA16F and 16 for any other format, so a 4 by 2
// half-float image must give 64 bytes. Depth is not counted.
void checkFloatReadback(const QByteArray &data, const Image *image)
{
    const QSize pixels = image->size();
    const qint64 expected =
        qint64(pixels.width()) * pixels.height() * (image->format() == PixelFormat::RGBA16F ? 8 : 16);
    if (qint64(data.size()) != expected)
        throwError(
            QStringLiteral("a float readback has %1 bytes, expected %2").arg(data.size()).arg(expected));
}

} // namespace

// Refusing a null executor here lets the other methods use m_executor without a test.
Graph::Graph(std::unique_ptr<Executor> executor) : m_executor(std::move(executor))
{
    if (!m_executor)
        throwError(QStringLiteral("no compute executor"));
    reportRoad(m_executor->road(), m_executor->deviceName());
}

// The steps go first, in the executor and here, because they point at the images and buffers
// destroyed below. This is done in the body, while the executor is still alive to be told of each
// one.
Graph::~Graph()
{
    m_executor->dropSteps();
    m_steps.clear();
    for (auto *list : {&m_imagePool, &m_ownedImages, &m_retiredImages})
        for (std::unique_ptr<Image> &image : *list)
            destroy(image);
    for (auto *list : {&m_storagePool, &m_uniformPool, &m_ownedBuffers, &m_retiredBuffers})
        for (std::unique_ptr<Buffer> &buffer : *list)
            destroy(buffer);
}

void Graph::destroy(std::unique_ptr<Image> &image)
{
    if (!image)
        return;
    // The executor is told while the image still exists, so it can drop what it holds for it.
    m_executor->forget(*image);
    image.reset();
}

void Graph::destroy(std::unique_ptr<Buffer> &buffer)
{
    if (!buffer)
        return;
    m_executor->forget(*buffer);
    buffer.reset();
}

// Leaves the slot null, ready for the caller to fill.
void Graph::retire(std::unique_ptr<Image> &slot)
{
    // An earlier step of this recording may still bind it: it goes at trim.
    if (slot)
        m_retiredImages.push_back(std::move(slot));
}

void Graph::retire(std::unique_ptr<Buffer> &slot)
{
    if (slot)
        m_retiredBuffers.push_back(std::move(slot));
}

// Starts a new recording. The pools keep their objects and only the cursors go back to 0, which is
// what makes reuse possible.
void Graph::reset()
{
    m_steps.clear();
    m_imageCursor = m_storageCursor = m_uniformCursor = 0;
    m_executor->beginRecording();
}

// Ends the recording and cuts the pools down to what it used: with five images and a cursor of 3,
// slots 3 and 4 go.
void Graph::trim()
{
    m_executor->endRecording();
    auto cut = [this](auto &pool, std::size_t cursor) {
        // Each object goes through destroy before the resize, which alone would delete it without
        // telling the executor.
        for (std::size_t i = cursor; i < pool.size(); ++i)
            destroy(pool[i]);
        if (cursor < pool.size())
            pool.resize(cursor);
    };
    cut(m_imagePool, m_imageCursor);
    cut(m_storagePool, m_storageCursor);
    cut(m_uniformPool, m_uniformCursor);
    for (std::unique_ptr<Image> &image : m_retiredImages)
        destroy(image);
    m_retiredImages.clear();
    for (std::unique_ptr<Buffer> &buffer : m_retiredBuffers)
        destroy(buffer);
    m_retiredBuffers.clear();
}

// Unlike reset, this leaves the cursors where they are, so later requests go on to the next slots.
void Graph::dropBindings()
{
    m_steps.clear();
    m_executor->dropSteps();
}

void Graph::checkSize(PixelFormat, QSize want, const QString &failure) const
{
    const int limit = m_executor->largestImageSide();
    if (want.width() < 1 || want.height() < 1 || want.width() > limit || want.height() > limit)
        throwError(failure);
}

Image *Graph::image(PixelFormat format, QSize want, bool storage)
{
    // The slot depends on the order of calls alone. The cursor has moved on even if making the
    // image fails.
    const std::size_t slot = m_imageCursor++;
    if (slot >= m_imagePool.size())
        m_imagePool.resize(slot + 1);
    std::unique_ptr<Image> &current = m_imagePool[slot];
    // Format, size and storage use must all match; otherwise the image is replaced by a new one.
    if (current && current->format() == format && current->size() == want && current->storage() == storage)
        return current.get();
    retire(current);
    const QString failure = QStringLiteral("cannot make a texture");
    checkSize(format, want, failure);
    reportImage("graph", want, format);
    auto made = std::make_unique<Image>(format, want, storage);
    m_executor->make(*made, failure);
    // The slot is filled only once the executor has made the image. After a failure it stays null,
    // and the next recording to reach it tries again.
    current = std::move(made);
    return current.get();
}

Buffer *Graph::buffer(const void *data, std::size_t bytes)
{
    // A buffer has at least 16 bytes, so empty data still gives something to bind. A request for
    // 12 bytes gets 16, the last four zero.
    const std::size_t n = std::max<std::size_t>(bytes, 16);
    const std::size_t slot = m_storageCursor++;
    if (slot >= m_storagePool.size())
        m_storagePool.resize(slot + 1);
    std::unique_ptr<Buffer> &current = m_storagePool[slot];
    if (!current || current->bytes() != n) {
        retire(current);
        const QString failure = QStringLiteral("cannot make a buffer");
        if (n > std::size_t(INT_MAX))
            throwError(failure);
        auto made = std::make_unique<Buffer>(Buffer::Kind::Storage, n);
        m_executor->make(*made, failure);
        current = std::move(made);
    }
    // The block starts zeroed, which covers the padding and the case of null data. It is gone on
    // return, so the executor must be done with it when upload returns.
    std::vector<std::byte> block(n);
    if (data && bytes)
        std::memcpy(block.data(), data, bytes);
    m_executor->upload(*current, block.data());
    return current.get();
}

Buffer *Graph::uniforms(const void *record, std::size_t bytes)
{
    const std::size_t slot = m_uniformCursor++;
    if (slot >= m_uniformPool.size())
        m_uniformPool.resize(slot + 1);
    std::unique_ptr<Buffer> &current = m_uniformPool[slot];
    if (!current || current->bytes() != bytes) {
        retire(current);
        const QString failure = QStringLiteral("cannot make a uniform buffer");
        // A size of zero always gets here, since no buffer in this pool can have zero bytes.
        if (bytes == 0 || bytes > std::size_t(INT_MAX))
            throwError(failure);
        auto made = std::make_unique<Buffer>(Buffer::Kind::Uniform, bytes);
        m_executor->make(*made, failure);
        current = std::move(made);
    }
    // Written on every call, because a reused buffer still holds the record of an earlier
    // recording.
    m_executor->writeUniform(*current, record);
    return current.get();
}

// A size out of range gives null instead of an error, so callers must test the result.
Image *Graph::ownedVolume(PixelFormat format, QSize want, int depth)
{
    const int limit = m_executor->largestImageSide();
    if (want.width() < 1 || want.height() < 1 || depth < 1 || want.width() > limit || want.height() > limit ||
        depth > limit)
        return nullptr;
    auto made = std::make_unique<Image>(format, want, false, depth);
    try {
        m_executor->make(*made, QStringLiteral("cannot make a texture"));
    } catch (const OutOfMemory &) {
        // Running out of memory is passed on to the caller, while other runtime errors mean no
        // such image can be made and give null.
        throw;
    } catch (const std::runtime_error &) {
        return nullptr;
    }
    m_ownedImages.push_back(std::move(made));
    // The list holds pointers, so the image stays at its address when the list grows or loses
    // other entries.
    return m_ownedImages.back().get();
}

Image *Graph::ownedImage(PixelFormat format, QSize want, bool storage, const char *statsName)
{
    const int limit = m_executor->largestImageSide();
    if (want.width() < 1 || want.height() < 1 || want.width() > limit || want.height() > limit)
        return nullptr;
    auto made = std::make_unique<Image>(format, want, storage);
    try {
        m_executor->make(*made, QStringLiteral("cannot make a texture"));
    } catch (const OutOfMemory &) {
        throw;
    } catch (const std::runtime_error &) {
        return nullptr;
    }
    reportImage(statsName, want, format);
    m_ownedImages.push_back(std::move(made));
    return m_ownedImages.back().get();
}

// Destroys the image at once, unlike retire, so no step still to be run may bind it. An image from
// the pool is not found in this list and is left alone.
void Graph::release(Image *image)
{
    if (!image)
        return;
    for (auto it = m_ownedImages.begin(); it != m_ownedImages.end(); ++it) {
        if (it->get() == image) {
            destroy(*it);
            m_ownedImages.erase(it);
            return;
        }
    }
}

// Throws where the owned images return null. The contents are not set here; writeUniform fills
// them.
Buffer *Graph::ownedUniforms(std::size_t bytes)
{
    if (bytes == 0 || bytes > std::size_t(INT_MAX))
        throwError(QStringLiteral("cannot make a uniform buffer"));
    auto made = std::make_unique<Buffer>(Buffer::Kind::Uniform, bytes);
    m_executor->make(*made, QStringLiteral("cannot make a uniform buffer"));
    m_ownedBuffers.push_back(std::move(made));
    return m_ownedBuffers.back().get();
}

void Graph::release(Buffer *buffer)
{
    if (!buffer)
        return;
    for (auto it = m_ownedBuffers.begin(); it != m_ownedBuffers.end(); ++it) {
        if (it->get() == buffer) {
            destroy(*it);
            m_ownedBuffers.erase(it);
            return;
        }
    }
}

// No size comes with the record, so it must match the size the buffer was made with.
void Graph::writeUniform(Buffer *buffer, const void *record)
{
    m_executor->writeUniform(*buffer, record);
}

void Graph::upload(Image *target, const void *data, std::size_t bytes)
{
    // The expected size covers the whole image. For a null target it is 0, which serves the error
    // text.
    const std::size_t expected = target ? target->bytes() : 0;
    if (!target || !data || bytes != expected)
        throwError(QStringLiteral("an upload has %1 bytes, expected %2").arg(bytes).arg(expected));
    m_executor->upload(*target, data);
}

void Graph::uploadNow(Image *target, const void *data, std::size_t bytes)
{
    const std::size_t expected = target ? target->bytes() : 0;
    if (!target || !data || bytes != expected)
        throwError(QStringLiteral("an upload has %1 bytes, expected %2").arg(bytes).arg(expected));
    m_executor->uploadNow(*target, data);
}

void Graph::uploadNowHanded(Image *target, std::shared_ptr<void> owner, void *data, std::size_t bytes)
{
    const std::size_t expected = target ? target->bytes() : 0;
    if (!target || !data || bytes != expected)
        throwError(QStringLiteral("an upload has %1 bytes, expected %2").arg(bytes).arg(expected));
    // The owner is handed on only after the checks. If they throw, the share held by this call is
    // dropped.
    m_executor->uploadNowHanded(*target, std::move(owner), data);
}

// Passes tightly packed rows straight on and copies wider ones together first. For 3 RGBA32F
// pixels a row is 48 bytes; with rowBytes of 64, row 2 is read at byte 128 and written at byte 96.
void Executor::uploadNowRows(Image &image, const void *data, std::size_t rowBytes)
{
    const std::size_t row = std::size_t(image.size().width()) * std::size_t(bytesPerPixel(image.format()));
    if (rowBytes == row) {
        uploadNow(image, data);
        return;
    }
    std::vector<std::byte> packed(image.bytes());
    for (int y = 0; y < image.size().height(); ++y)
        std::memcpy(packed.data() + row * std::size_t(y),
                    static_cast<const std::byte *>(data) + rowBytes * std::size_t(y), row);
    uploadNow(image, packed.data());
}

namespace {

// Refuses rows of a single-slice image that would overlap.
void checkRows(const Image *target, const void *data, std::size_t rowBytes)
{
    // A null target counts as a row of 0 bytes so that the message can still be built. Depth must
    // be 1 because rowBytes says nothing about the distance between slices.
    const std::size_t row =
        target ? std::size_t(target->size().width()) * std::size_t(bytesPerPixel(target->format())) : 0;
    if (!target || !data || target->depth() != 1 || rowBytes < row)
        throwError(
            QStringLiteral("an upload has rows of %1 bytes, expected at least %2").arg(rowBytes).arg(row));
}

} // namespace

void Graph::uploadNowRows(Image *target, const void *data, std::size_t rowBytes)
{
    checkRows(target, data, rowBytes);
    m_executor->uploadNowRows(*target, data, rowBytes);
}

void Graph::uploadNowShared(Image *target, std::shared_ptr<const void> owner, const void *data,
                            std::size_t bytes)
{
    const std::size_t expected = target ? target->bytes() : 0;
    if (!target || !data || !owner || bytes != expected)
        throwError(QStringLiteral("an upload has %1 bytes, expected %2").arg(bytes).arg(expected));
    // Data of exactly the image's size has no gaps between rows, so the row length passed on is
    // width times bytes per pixel.
    m_executor->uploadNowShared(*target, std::move(owner), data,
                                std::size_t(target->size().width()) *
                                    std::size_t(bytesPerPixel(target->format())));
}

// Like uploadNowShared, but rows may be longer than the picture's. No total size is given, so the
// caller must make sure the data holds every row.
void Graph::uploadNowSharedRows(Image *target, std::shared_ptr<const void> owner, const void *data,
                                std::size_t rowBytes)
{
    checkRows(target, data, rowBytes);
    if (!owner)
        throwError(QStringLiteral("a shared upload has no owner"));
    m_executor->uploadNowShared(*target, std::move(owner), data, rowBytes);
}

// The data must fill the whole buffer, including the rounding in buffer(): one asked for with 12
// bytes needs 16 here.
void Graph::rewrite(Buffer *buffer, const void *data)
{
    m_executor->upload(*buffer, data);
}

void Graph::dispatch(const char *kernel, std::initializer_list<Binding> bindings)
{
    // Runs over the graph's own size member, as this overload takes none.
    dispatch(QByteArray(kernel), std::vector<Binding>(bindings), size);
}

void Graph::dispatch(const QByteArray &kernel, const std::vector<Binding> &bindings, QSize over)
{
    Step step{kernel, bindings, over};
    // Recorded by the executor before it joins the list, so a step whose recording throws is not
    // kept.
    m_executor->record(step);
    m_steps.push_back(std::move(step));
}

// The step is not added to m_steps, so a later run does not include it.
void Graph::runAside(const QByteArray &kernel, const std::vector<Binding> &bindings, QSize over)
{
    m_executor->runAside(Step{kernel, bindings, over});
}

// The whole list goes along with firstStep, which counts from the start of the recording.
double Graph::run(const std::vector<ImageReadback> &images, std::size_t firstStep,
                  const std::vector<BufferReadback> &buffers)
{
    return m_executor->run(m_steps, firstStep, images, buffers);
}

std::vector<float> Graph::readFloats(const QByteArray &data, const Image *image)
{
    std::vector<float> values(std::size_t(image->size().width()) * std::size_t(image->size().height()) * 4);
    readFloatsInto(data, image, values.data()); // checks the size before writing
    return values;
}

// The caller provides room for four floats per pixel. Nothing is written if the size check throws.
void Graph::readFloatsInto(const QByteArray &data, const Image *image, float *values)
{
    checkFloatReadback(data, image);
    const bool half = image->format() == PixelFormat::RGBA16F;
    // In chunks over the workers: an export's print is hundreds of megabytes.
    constexpr std::size_t kChunk = std::size_t(1) << 21; // floats
    const std::size_t count = std::size_t(data.size()) / (half ? 2 : 4);
    // Rounded up: 5,000,000 floats make three chunks of up to 2,097,152, the last holding 805,696.
    const int chunks = int((count + kChunk - 1) / kChunk);
    workers::forPieces(chunks, chunks, 0, [&](int first, int last) {
        const std::size_t at = std::size_t(first) * kChunk;
        // The end is cut to count, as the last chunk is usually short. Pieces cover separate
        // ranges of values, so the workers need no lock.
        const std::size_t n = std::min(count, std::size_t(last) * kChunk) - at;
        if (half)
            qFloatFromFloat16(values + at, reinterpret_cast<const qfloat16 *>(data.constData()) + at,
                              qsizetype(n));
        else
            std::memcpy(values + at, reinterpret_cast<const float *>(data.constData()) + at,
                        n * sizeof(float));
    });
}

// Checks the size and returns the same bytes; QByteArray shares its data, so they are not copied.
QByteArray Graph::readBytes(const QByteArray &data, std::size_t bytes)
{
    if (std::size_t(data.size()) != bytes)
        throwError(QStringLiteral("a buffer readback has %1 bytes, expected %2").arg(data.size()).arg(bytes));
    return data;
}

} // namespace compute
