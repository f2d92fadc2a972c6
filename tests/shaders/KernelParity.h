#pragma once
// Runs one kernel on the same inputs through its GLSL file on the device
// (lavapipe in CI) and through its C++ body, and compares what both wrote.
// A case names the kernel, the dispatch size and every binding point with
// its contents; outputs are the storage images and storage buffers listed in
// `outputs`, read back as floats (images four per pixel, buffers as 32-bit
// words reinterpreted as floats unless `wordsAreIntegers`).
//
// The device side is kept to runOnDevice() so that the runner it uses can
// change without touching the cases.

#include "VectorTarget.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/graph/ComputeGraph.h"
#include "shaders/graph/QRhiExecutor.h"

#include <QFloat16>
#include <QTest>
#include <hwy/targets.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace parity {

using compute::Filter;
using compute::PixelFormat;

// Tolerances: an absolute one for values near zero, and the relative one a
// half-float picture allows.
inline constexpr float kAbs = 1e-5f;
inline constexpr float kHalfRel = 1e-3f;

// The relative tolerance for a picture of FORMAT, FLOATREL for full floats.
inline float relFor(PixelFormat format, float floatRel)
{
    return format == PixelFormat::RGBA16F ? kHalfRel : floatRel;
}

// A picture size that is not a multiple of any work group.
inline const QSize kOddSize(37, 21);

// Deterministic values in [low, high).
inline std::vector<float> ramp(std::size_t count, unsigned seed, float low = 0.0f, float high = 1.0f)
{
    std::vector<float> v(count);
    unsigned state = seed * 2654435761u + 1u;
    for (float &x : v) {
        state = state * 1664525u + 1013904223u;
        x = low + (high - low) * float(state >> 8) / float(1u << 24);
    }
    return v;
}

struct Picture {
    PixelFormat format = PixelFormat::RGBA32F;
    QSize size;
    std::vector<float> rgba; // four floats per pixel; single-channel formats use .r
    int depth = 1;           // a 3-D texture (sampled only): slices one after another
};

struct Binding {
    enum class Kind { Uniform, Storage, Sampled, Image };
    int slot = 0;
    Kind kind = Kind::Uniform;
    Picture picture;  // Sampled, Image (the image's contents before the kernel)
    QByteArray bytes; // Uniform, Storage
    Filter filter = Filter::Nearest;
};

template <class Block> Binding uniform(int slot, const Block &block)
{
    Binding b;
    b.slot = slot;
    b.kind = Binding::Kind::Uniform;
    b.bytes = QByteArray(reinterpret_cast<const char *>(&block), qsizetype(sizeof(Block)));
    return b;
}
inline Binding storage(int slot, const void *data, std::size_t bytes)
{
    Binding b;
    b.slot = slot;
    b.kind = Binding::Kind::Storage;
    b.bytes = QByteArray(static_cast<const char *>(data), qsizetype(bytes));
    return b;
}
inline Binding storage(int slot, const std::vector<float> &values)
{
    return storage(slot, values.data(), values.size() * sizeof(float));
}
inline Binding sampled(int slot, Picture picture, Filter filter = Filter::Nearest)
{
    Binding b;
    b.slot = slot;
    b.kind = Binding::Kind::Sampled;
    b.picture = std::move(picture);
    b.filter = filter;
    return b;
}
inline Binding image(int slot, Picture picture)
{
    Binding b;
    b.slot = slot;
    b.kind = Binding::Kind::Image;
    b.picture = std::move(picture);
    return b;
}

struct Case {
    const char *kernel = nullptr; // plain name; RGBA16F storage images pick the _f16 build
    QSize dispatch;
    std::vector<Binding> bindings;
    std::vector<int> outputs; // binding points read back after the run
};

using Outputs = std::map<int, std::vector<float>>;

// ---- Conversions -------------------------------------------------------------------

inline std::vector<std::byte> packPicture(const Picture &p)
{
    const int rows = p.size.height() * p.depth;
    const std::size_t pixels = std::size_t(p.size.width()) * std::size_t(rows);
    std::vector<std::byte> bytes(pixels * std::size_t(compute::bytesPerPixel(p.format)));
    compute::CpuImage image{p.format, p.size.width(), rows, bytes.data()};
    std::vector<float> rgba = p.rgba;
    rgba.resize(pixels * 4, 0.0f);
    for (int y = 0; y < rows; ++y)
        image.storeRow(y, 0, p.size.width(), rgba.data() + std::size_t(y) * std::size_t(p.size.width()) * 4);
    return bytes;
}

inline std::vector<float> unpackPicture(PixelFormat format, QSize size, const std::byte *bytes)
{
    compute::CpuImage image{format, size.width(), size.height(), const_cast<std::byte *>(bytes)};
    std::vector<float> rgba(std::size_t(size.width()) * std::size_t(size.height()) * 4);
    for (int y = 0; y < size.height(); ++y)
        image.loadRow(y, 0, size.width(), rgba.data() + std::size_t(y) * std::size_t(size.width()) * 4);
    return rgba;
}

// ---- The C++ body ------------------------------------------------------------------

// Runs the body over the rows in `bands` pieces (in order, on this thread):
// a body that writes outside its rows, or keeps state between calls, shows
// up as a difference between one band and many.
inline Outputs runOnCpu(const Case &c, int bands = 3)
{
    const compute::CpuKernel *kernel = compute::cpuKernel(c.kernel);
    if (!kernel)
        qFatal("kernel %s has no C++ body", c.kernel);
    std::vector<std::vector<std::byte>> storageBytes;
    std::vector<std::unique_ptr<compute::CpuImage>> images;
    std::vector<std::unique_ptr<compute::CpuBuffer>> buffers;
    storageBytes.reserve(c.bindings.size());
    compute::CpuDispatch d;
    d.size = c.dispatch;
    for (const Binding &b : c.bindings) {
        compute::CpuBinding &slot = d.bindings.at(std::size_t(b.slot));
        if (b.kind == Binding::Kind::Uniform || b.kind == Binding::Kind::Storage) {
            auto &bytes = storageBytes.emplace_back(std::size_t(b.bytes.size()));
            std::memcpy(bytes.data(), b.bytes.constData(), bytes.size());
            buffers.push_back(
                std::make_unique<compute::CpuBuffer>(compute::CpuBuffer{bytes.data(), bytes.size()}));
            slot.kind = b.kind == Binding::Kind::Uniform ? compute::CpuBinding::Kind::Uniform
                                                         : compute::CpuBinding::Kind::Storage;
            slot.buffer = buffers.back().get();
        } else {
            auto &bytes = storageBytes.emplace_back(packPicture(b.picture));
            images.push_back(std::make_unique<compute::CpuImage>(
                compute::CpuImage{b.picture.format, b.picture.size.width(),
                                  b.picture.size.height() * b.picture.depth, bytes.data(), b.picture.depth}));
            slot.kind = b.kind == Binding::Kind::Sampled ? compute::CpuBinding::Kind::Sampled
                                                         : compute::CpuBinding::Kind::Image;
            slot.image = images.back().get();
            slot.filter = b.filter;
        }
    }
    const int rows = c.dispatch.height();
    if (kernel->serial) {
        kernel->body(d, 0, rows);
    } else {
        bands = std::clamp(bands, 1, std::max(1, rows));
        for (int i = 0; i < bands; ++i)
            kernel->body(d, rows * i / bands, rows * (i + 1) / bands);
    }
    Outputs out;
    for (int slot : c.outputs) {
        const compute::CpuBinding &b = d.bindings.at(std::size_t(slot));
        if (b.image) {
            out[slot] = unpackPicture(b.image->format, QSize(b.image->width, b.image->height), b.image->data);
        } else if (b.buffer) {
            std::vector<float> words(b.buffer->bytes / 4);
            std::memcpy(words.data(), b.buffer->data, words.size() * 4);
            out[slot] = std::move(words);
        }
    }
    return out;
}

// ---- The GLSL kernel on the device ------------------------------------------------

class DeviceRunner : public compute::Graph {
public:
    explicit DeviceRunner(QRhi *rhi) : compute::Graph(compute::makeQRhiExecutor(rhi)) {}

    Outputs run(const Case &c)
    {
        size = c.dispatch;
        reset();
        std::map<int, compute::Image *> images;
        std::map<int, compute::Buffer *> storageBuffers;
        std::vector<compute::Binding> list;
        bool half = false;
        for (const Binding &b : c.bindings) {
            switch (b.kind) {
            case Binding::Kind::Uniform:
                list.push_back(compute::uniformBuffer(
                    b.slot, uniforms(b.bytes.constData(), std::size_t(b.bytes.size()))));
                break;
            case Binding::Kind::Storage: {
                compute::Buffer *buf = buffer(b.bytes.constData(), std::size_t(b.bytes.size()));
                storageBuffers[b.slot] = buf;
                list.push_back(compute::bufferLoadStore(b.slot, buf));
                break;
            }
            case Binding::Kind::Sampled:
            case Binding::Kind::Image: {
                const bool store = b.kind == Binding::Kind::Image;
                compute::Image *t = b.picture.depth > 1
                                        ? ownedVolume(b.picture.format, b.picture.size, b.picture.depth)
                                        : image(b.picture.format, b.picture.size, store);
                if (!t)
                    qFatal("the device cannot make a %d-slice texture", b.picture.depth);
                const std::vector<std::byte> bytes = packPicture(b.picture);
                upload(t, bytes.data(), bytes.size());
                images[b.slot] = t;
                if (store) {
                    half = half || b.picture.format == PixelFormat::RGBA16F;
                    list.push_back(compute::imageLoadStore(b.slot, t));
                } else {
                    list.push_back(compute::sampledImage(b.slot, t, b.filter));
                }
                break;
            }
            }
        }
        const QByteArray name = half ? QByteArray(c.kernel) + "_f16" : QByteArray(c.kernel);
        dispatch(name, list, size);
        trim();
        std::vector<compute::ImageReadback> imageReads;
        std::vector<compute::BufferReadback> bufferReads;
        std::map<int, QByteArray> results;
        for (int slot : c.outputs) {
            if (auto t = images.find(slot); t != images.end())
                imageReads.push_back({t->second, &results[slot]});
            else if (auto s = storageBuffers.find(slot); s != storageBuffers.end())
                bufferReads.push_back({s->second, &results[slot]});
        }
        compute::Graph::run(imageReads, 0, bufferReads);
        Outputs out;
        for (auto &[slot, result] : results) {
            if (auto t = images.find(slot); t != images.end()) {
                out[slot] = unpackPicture(t->second->format(), t->second->size(),
                                          reinterpret_cast<const std::byte *>(result.constData()));
            } else {
                std::vector<float> words(std::size_t(result.size()) / 4);
                std::memcpy(words.data(), result.constData(), words.size() * 4);
                out[slot] = std::move(words);
            }
        }
        return out;
    }
};

inline Outputs runOnDevice(QRhi *rhi, const Case &c)
{
    DeviceRunner runner(rhi);
    return runner.run(c);
}

// ---- Comparison --------------------------------------------------------------------

// Each output must agree value by value within abs + rel * |device value|;
// non-finite values must be non-finite on both sides. Reports the worst value.
inline bool agree(const Outputs &cpu, const Outputs &device, float absTolerance, float relTolerance,
                  QString *why)
{
    for (const auto &[slot, want] : device) {
        const auto found = cpu.find(slot);
        if (found == cpu.end() || found->second.size() != want.size()) {
            *why = QStringLiteral("binding %1: sizes differ").arg(slot);
            return false;
        }
        const std::vector<float> &got = found->second;
        float worst = 0;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < want.size(); ++i) {
            if (std::isfinite(want[i]) != std::isfinite(got[i])) {
                *why = QStringLiteral("binding %1 value %2: device %3, cpu %4")
                           .arg(slot)
                           .arg(i)
                           .arg(double(want[i]))
                           .arg(double(got[i]));
                return false;
            }
            if (!std::isfinite(want[i]))
                continue;
            const float excess =
                std::abs(got[i] - want[i]) - (absTolerance + relTolerance * std::abs(want[i]));
            if (excess > worst) {
                worst = excess;
                worstAt = i;
            }
        }
        if (worst > 0) {
            *why = QStringLiteral("binding %1 value %2 (pixel %3 channel %4): device %5, cpu %6")
                       .arg(slot)
                       .arg(worstAt)
                       .arg(worstAt / 4)
                       .arg(worstAt % 4)
                       .arg(double(want[worstAt]), 0, 'g', 9)
                       .arg(double(got[worstAt]), 0, 'g', 9);
            return false;
        }
    }
    return true;
}

// The same bits from 1 and 7 row bands as from runOnCpu's 3: a render does
// not depend on the number of workers.
inline bool sameForAnyBands(const Case &c, QString *why)
{
    const Outputs reference = runOnCpu(c);
    for (int bands : {1, 7})
        for (const auto &[slot, values] : runOnCpu(c, bands))
            if (std::memcmp(values.data(), reference.at(slot).data(), values.size() * sizeof(float)) != 0) {
                *why = QStringLiteral("%1 bands differ from 3").arg(bands);
                return false;
            }
    return true;
}

// The body on every vector width this processor runs (the kernels are built
// for AVX-512, AVX2 and plain 128-bit code; a machine without the widest
// runs a narrower one) against the device, within abs + rel * |device value|,
// each width giving the same bits in 1, 3 and 7 row bands.
inline bool agreeOnEveryTarget(const Case &c, const Outputs &device, float absTolerance, float relTolerance,
                               QString *why)
{
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        const VectorTarget as(target);
        if (!agree(runOnCpu(c), device, absTolerance, relTolerance, why) || !sameForAnyBands(c, why)) {
            *why = QStringLiteral("%1: %2").arg(QString::fromLatin1(hwy::TargetName(target)), *why);
            return false;
        }
    }
    return true;
}

// The body on every vector width against the GLSL kernel on the device.
inline bool bothRoadsAgree(QRhi *rhi, const Case &c, float absTolerance, float relTolerance, QString *why)
{
    return agreeOnEveryTarget(c, runOnDevice(rhi, c), absTolerance, relTolerance, why);
}

} // namespace parity
