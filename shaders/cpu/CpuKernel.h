#pragma once
// What a kernel's C++ body sees when the compute graph runs on the CPU: the
// same bindings, by the same binding points, as its GLSL file declares, and
// the dispatch size. A body computes the rows [firstRow, lastRow) of the
// dispatch; the executor hands out row bands to the worker pool, so a body
// must write only its own rows of its outputs (kernels that gather, like
// histograms, declare themselves serial in the kernel table and split their
// own work).
//
// Pictures keep their texture format (RGBA16F pictures stay half floats, so a
// large picture takes the memory it takes on the GPU); bodies read and write
// whole rows as four floats per pixel through loadRow/storeRow, or take the
// row directly when the format is RGBA32F.

#include <QSize>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace compute {

// R16 is 16-bit unsigned normalised (code values of video planes).
enum class PixelFormat { RGBA32F, RGBA16F, RGBA8, R32F, R16F, R8, R16 };

int bytesPerPixel(PixelFormat format);

struct Texel {
    float r = 0, g = 0, b = 0, a = 0;
};

// A picture in memory, rows packed without padding unless `stride` says
// otherwise (a caller's picture read in place inside a larger one). A volume
// (a 3-D texture of `depth` slices) keeps its slices one below the other:
// slice z is rows [z * sliceHeight, (z + 1) * sliceHeight).
struct CpuImage {
    PixelFormat format = PixelFormat::RGBA32F;
    int width = 0;
    int height = 0;
    std::byte *data = nullptr;
    int depth = 1;
    std::size_t stride = 0; // bytes from one row to the next; 0: packed

    int sliceHeight() const { return depth > 1 ? height / depth : height; }
    // Bytes from one row to the next.
    std::size_t rowBytes() const { return stride ? stride : std::size_t(width) * bytesPerPixel(format); }
    std::byte *row(int y) const { return data + rowBytes() * std::size_t(y); }
    // Row y as RGBA floats; only for RGBA32F pictures.
    float *rowF32(int y) const { return reinterpret_cast<float *>(row(y)); }

    // count pixels of row y from x on, as four floats each (what texelFetch
    // and imageLoad give: single-channel formats read as (r, 0, 0, 1)).
    void loadRow(int y, int x, int count, float *rgba) const;
    // Writes count pixels of row y from x on, converting as imageStore does
    // (RGBA8 and R8 clamp to 0..1 and round to the nearest step).
    void storeRow(int y, int x, int count, const float *rgba) const;

    Texel fetch(int x, int y) const;        // texelFetch, coordinates inside the picture
    Texel fetchClamped(int x, int y) const; // coordinates clamped to the edges
    void store(int x, int y, const Texel &texel) const;
    // textureLod at level 0 with a bilinear, clamp-to-edge sampler, at
    // normalised coordinates (texel centres at (i + 0.5) / size).
    Texel sampleLinear(float u, float v) const;
    // The same with a nearest sampler.
    Texel sampleNearest(float u, float v) const;
};

// A storage or uniform buffer.
struct CpuBuffer {
    std::byte *data = nullptr;
    std::size_t bytes = 0;

    template <class T> T *as() const { return reinterpret_cast<T *>(data); }
    template <class T> std::size_t count() const { return bytes / sizeof(T); }
};

enum class Filter { Nearest, Linear };

// One binding point of a dispatch.
struct CpuBinding {
    enum class Kind { None, Uniform, Storage, Sampled, Image };
    Kind kind = Kind::None;
    CpuImage *image = nullptr;
    CpuBuffer *buffer = nullptr;
    Filter filter = Filter::Nearest;
};

constexpr int kMaxBindings = 12;

// Everything one dispatch of a kernel works on.
struct CpuDispatch {
    QSize size; // invocations across and down, as the GPU dispatch covers
    std::array<CpuBinding, kMaxBindings> bindings{};

    // The uniform block at a binding point. Throws when the binding is not
    // a uniform buffer or is smaller than the block.
    template <class Block> const Block &uniform(int binding) const
    {
        const CpuBuffer &b = buffer(binding, CpuBinding::Kind::Uniform);
        if (b.bytes < sizeof(Block))
            throw std::runtime_error("a uniform block is smaller than its kernel reads");
        return *reinterpret_cast<const Block *>(b.data);
    }
    // A storage buffer (read or written).
    const CpuBuffer &storage(int binding) const { return buffer(binding, CpuBinding::Kind::Storage); }
    // A sampled texture and its sampler's filter.
    const CpuImage &sampled(int binding) const { return image(binding, CpuBinding::Kind::Sampled); }
    Filter filter(int binding) const { return bindings.at(std::size_t(binding)).filter; }
    // A storage image (imageLoad / imageStore).
    const CpuImage &storageImage(int binding) const { return image(binding, CpuBinding::Kind::Image); }

private:
    const CpuBuffer &buffer(int binding, CpuBinding::Kind kind) const;
    const CpuImage &image(int binding, CpuBinding::Kind kind) const;
};

// A kernel's C++ body: computes rows [firstRow, lastRow) of the dispatch.
using CpuKernelBody = void (*)(const CpuDispatch &dispatch, int firstRow, int lastRow);

struct CpuKernel {
    const char *name = nullptr; // the GLSL file's name without ".comp"
    CpuKernelBody body = nullptr;
    // A serial body is called once with all rows and splits its own work
    // (it gathers across rows, like the histogram).
    bool serial = false;
};

// The body registered under a kernel name; the "_f16" builds share the body
// of their plain name. Null when the kernel has no C++ body.
const CpuKernel *cpuKernel(const char *name);

// Adds a kernel that the table does not list (tests register kernels of their
// own this way). The name must stay valid for the process; a name the table
// already has keeps its table body.
void registerCpuKernel(const CpuKernel &kernel);

} // namespace compute
