#pragma once
// The objects a compute graph is recorded with: images, buffers and the
// bindings of a dispatch. They name no device type: the executor that runs
// the graph keeps its own object for each (a texture on QRhi, memory on the
// CPU) as the image's or buffer's payload.

#include "shaders/cpu/CpuKernel.h"

#include <QByteArray>
#include <QSize>

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

namespace compute {

// What an executor keeps for an image or buffer; freed with it.
struct Payload {
    virtual ~Payload() = default;
};

// A picture of the graph: made by a Graph, owned by it. A volume (depth
// above 1, a 3-D texture) is only sampled and uploaded; size is one slice.
class Image {
public:
    Image(PixelFormat format, QSize size, bool storage, int depth = 1)
        : m_format(format), m_size(size), m_storage(storage), m_depth(depth)
    {
    }
    PixelFormat format() const { return m_format; }
    QSize size() const { return m_size; }
    // Written by kernels as a storage image (else only sampled and uploaded).
    bool storage() const { return m_storage; }
    int depth() const { return m_depth; }
    // Bytes of the whole picture (every slice), rows packed.
    std::size_t bytes() const
    {
        return std::size_t(m_size.width()) * std::size_t(m_size.height()) * std::size_t(m_depth) *
               std::size_t(bytesPerPixel(m_format));
    }

    std::unique_ptr<Payload> payload;

private:
    PixelFormat m_format;
    QSize m_size;
    bool m_storage;
    int m_depth;
};

// A storage buffer or a uniform block's buffer.
class Buffer {
public:
    enum class Kind { Storage, Uniform };
    Buffer(Kind kind, std::size_t bytes) : m_kind(kind), m_bytes(bytes) {}
    Kind kind() const { return m_kind; }
    std::size_t bytes() const { return m_bytes; }

    std::unique_ptr<Payload> payload;

private:
    Kind m_kind;
    std::size_t m_bytes;
};

// One binding point of a dispatch, as the kernel's GLSL declares it.
struct Binding {
    enum class Kind {
        Uniform,
        BufferLoad,
        BufferStore,
        BufferLoadStore,
        Sampled,
        ImageLoad,
        ImageStore,
        ImageLoadStore
    };
    int point = 0;
    Kind kind = Kind::Uniform;
    Image *image = nullptr;
    Buffer *buffer = nullptr;
    Filter filter = Filter::Nearest;

    bool isImage() const { return kind >= Kind::Sampled; }
    bool isStorageImage() const { return kind >= Kind::ImageLoad; }
    bool operator==(const Binding &other) const
    {
        return point == other.point && kind == other.kind && image == other.image && buffer == other.buffer &&
               filter == other.filter;
    }
};

inline Binding uniformBuffer(int point, Buffer *buffer)
{
    return {point, Binding::Kind::Uniform, nullptr, buffer, Filter::Nearest};
}
inline Binding bufferLoad(int point, Buffer *buffer)
{
    return {point, Binding::Kind::BufferLoad, nullptr, buffer, Filter::Nearest};
}
inline Binding bufferStore(int point, Buffer *buffer)
{
    return {point, Binding::Kind::BufferStore, nullptr, buffer, Filter::Nearest};
}
inline Binding bufferLoadStore(int point, Buffer *buffer)
{
    return {point, Binding::Kind::BufferLoadStore, nullptr, buffer, Filter::Nearest};
}
inline Binding sampledImage(int point, Image *image, Filter filter = Filter::Nearest)
{
    return {point, Binding::Kind::Sampled, image, nullptr, filter};
}
inline Binding imageLoad(int point, Image *image)
{
    return {point, Binding::Kind::ImageLoad, image, nullptr, Filter::Nearest};
}
inline Binding imageStore(int point, Image *image)
{
    return {point, Binding::Kind::ImageStore, image, nullptr, Filter::Nearest};
}
inline Binding imageLoadStore(int point, Image *image)
{
    return {point, Binding::Kind::ImageLoadStore, image, nullptr, Filter::Nearest};
}

// Where a run puts an image's or a buffer's bytes.
struct ImageReadback {
    using Place = std::function<void *(std::size_t bytes)>;
    // Rows [first, end) of the image, `bytes` at row first.
    using Rows = std::function<void(const std::byte *bytes, int first, int end)>;
    ImageReadback() = default;
    ImageReadback(Image *image, QByteArray *data, Place place = {})
        : image(image), data(data), place(std::move(place))
    {
    }
    Image *image = nullptr;
    QByteArray *data = nullptr;
    // Optional: memory for the image's bytes, asked for once the run is done.
    // The CPU road copies the bytes there and leaves data empty, so that an
    // export's print is read back once, straight into its own buffer; the
    // QRhi road fills data as ever.
    Place place;
    // Optional, on the CPU road: the image's rows handed over, in order and
    // each once, on the run's thread as the run finishes them (between the
    // bands of the segment that writes the image last, else at its end), so
    // that the caller's work on them overlaps the rest of the run. The image
    // is then not copied and data stays empty. The QRhi road ignores it.
    Rows rows;
};
struct BufferReadback {
    Buffer *buffer = nullptr;
    QByteArray *data = nullptr;
};

// Kernels that write float pictures come in a build per storage-image format:
// the plain name for RGBA32F, the name with "_f16" for RGBA16F.
inline QByteArray kernelFor(const char *name, PixelFormat format)
{
    return format == PixelFormat::RGBA16F ? QByteArray(name) + "_f16" : QByteArray(name);
}

} // namespace compute
