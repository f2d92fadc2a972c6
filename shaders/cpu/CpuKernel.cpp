/*
 * Converts pixels between their stored formats and four floats each, samples pictures as a texture
 * unit would, and finds kernel bodies by name. fetch and store are one-pixel uses of loadRow and
 * storeRow, and both samplers end in fetch, so the format conversions live in those two row
 * functions. CpuDispatch's private lookups check a binding before a body may use it. Kernels come
 * from a constant table built from the kernel list, and after it from a list filled at run time; a
 * mutex guards only the second.
 */
#include "shaders/cpu/CpuKernel.h"

#include <QFloat16>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace compute {

namespace kernels {
// The kernel list is included twice with this macro defined differently: here each entry becomes a
// declaration, so that the table below can take the functions' addresses. The serial argument is
// unused in this round.
#define HALVEX_CPU_KERNEL(name, serial) void name(const CpuDispatch &, int, int);
#include "shaders/cpu/KernelList.h"
#undef HALVEX_CPU_KERNEL
} // namespace kernels

namespace {

// The second round turns each entry into a row holding the name as a string, the body's address
// and the serial flag. An entry without a definition of its body elsewhere fails at link time.
constexpr CpuKernel kTable[] = {
#define HALVEX_CPU_KERNEL(name, serial) {#name, &kernels::name, serial},
#include "shaders/cpu/KernelList.h"
#undef HALVEX_CPU_KERNEL
};

float unorm8(std::uint8_t v)
{
    return float(v) * (1.0f / 255.0f);
}

// Clamps to 0..1 and rounds to the nearest of 65535 steps. The comparison is false for NaN, which
// therefore stores as 0. In the default rounding mode lrint takes ties to the even step: 0.5 gives
// 32767.5 and is stored as 32768.
std::uint16_t toUnorm16(float v)
{
    const float clamped = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    return std::uint16_t(std::lrint(clamped * 65535.0f));
}

std::uint8_t toUnorm8(float v)
{
    // NaN stores as 0, like the GPU's conversion.
    const float clamped = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
    return std::uint8_t(std::lrint(clamped * 255.0f));
}

struct Registered {
    std::mutex lock;
    std::vector<CpuKernel> kernels;
};

// A function-local static is built on first use, so a registration made while other statics are
// being initialised still finds the list constructed.
Registered &registered()
{
    static Registered r;
    return r;
}

} // namespace

int bytesPerPixel(PixelFormat format)
{
    switch (format) {
    case PixelFormat::RGBA32F:
        return 16;
    case PixelFormat::RGBA16F:
        return 8;
    case PixelFormat::RGBA8:
    case PixelFormat::R32F:
        return 4;
    case PixelFormat::R16F:
    case PixelFormat::R16:
        return 2;
    case PixelFormat::R8:
        return 1;
    }
    // Reached only by a value outside the enum; it gets the largest pixel size.
    return 16;
}

// Nothing is checked against the picture's size: the caller keeps y inside the rows and x + count
// within the width. rgba needs room for 4 * count floats whatever the format.
void CpuImage::loadRow(int y, int x, int count, float *rgba) const
{
    // x counts pixels, so it is scaled to bytes by the format: pixel 10 of an RGBA16F row starts
    // 80 bytes in. A slice of a volume is reached through y alone.
    const std::byte *src = row(y) + std::size_t(x) * bytesPerPixel(format);
    switch (format) {
    case PixelFormat::RGBA32F:
        std::memcpy(rgba, src, std::size_t(count) * 16);
        return;
    case PixelFormat::RGBA16F:
        qFloatFromFloat16(rgba, reinterpret_cast<const qfloat16 *>(src), qsizetype(count) * 4);
        return;
    case PixelFormat::RGBA8: {
        const auto *p = reinterpret_cast<const std::uint8_t *>(src);
        for (int i = 0; i < count * 4; ++i)
            rgba[i] = unorm8(p[i]);
        return;
    }
    case PixelFormat::R32F: {
        const auto *p = reinterpret_cast<const float *>(src);
        for (int i = 0; i < count; ++i) {
            rgba[4 * i] = p[i];
            rgba[4 * i + 1] = rgba[4 * i + 2] = 0.0f;
            rgba[4 * i + 3] = 1.0f;
        }
        return;
    }
    case PixelFormat::R16F: {
        const auto *p = reinterpret_cast<const qfloat16 *>(src);
        for (int i = 0; i < count; ++i) {
            rgba[4 * i] = float(p[i]);
            rgba[4 * i + 1] = rgba[4 * i + 2] = 0.0f;
            rgba[4 * i + 3] = 1.0f;
        }
        return;
    }
    case PixelFormat::R16: {
        const auto *p = reinterpret_cast<const std::uint16_t *>(src);
        for (int i = 0; i < count; ++i) {
            rgba[4 * i] = float(p[i]) * (1.0f / 65535.0f);
            rgba[4 * i + 1] = rgba[4 * i + 2] = 0.0f;
            rgba[4 * i + 3] = 1.0f;
        }
        return;
    }
    case PixelFormat::R8: {
        const auto *p = reinterpret_cast<const std::uint8_t *>(src);
        for (int i = 0; i < count; ++i) {
            rgba[4 * i] = unorm8(p[i]);
            rgba[4 * i + 1] = rgba[4 * i + 2] = 0.0f;
            rgba[4 * i + 3] = 1.0f;
        }
        return;
    }
    }
}

// const covers only the view, not the pixels that data points to. The same bounds apply as in
// loadRow, and the single-channel formats keep rgba[4 * i] and drop the other three floats.
void CpuImage::storeRow(int y, int x, int count, const float *rgba) const
{
    std::byte *dst = row(y) + std::size_t(x) * bytesPerPixel(format);
    switch (format) {
    case PixelFormat::RGBA32F:
        std::memcpy(dst, rgba, std::size_t(count) * 16);
        return;
    case PixelFormat::RGBA16F:
        qFloatToFloat16(reinterpret_cast<qfloat16 *>(dst), rgba, qsizetype(count) * 4);
        return;
    case PixelFormat::RGBA8: {
        auto *p = reinterpret_cast<std::uint8_t *>(dst);
        for (int i = 0; i < count * 4; ++i)
            p[i] = toUnorm8(rgba[i]);
        return;
    }
    case PixelFormat::R32F: {
        auto *p = reinterpret_cast<float *>(dst);
        for (int i = 0; i < count; ++i)
            p[i] = rgba[4 * i];
        return;
    }
    case PixelFormat::R16F: {
        auto *p = reinterpret_cast<qfloat16 *>(dst);
        for (int i = 0; i < count; ++i)
            p[i] = qfloat16(rgba[4 * i]);
        return;
    }
    case PixelFormat::R16: {
        auto *p = reinterpret_cast<std::uint16_t *>(dst);
        for (int i = 0; i < count; ++i)
            p[i] = toUnorm16(rgba[4 * i]);
        return;
    }
    case PixelFormat::R8: {
        auto *p = reinterpret_cast<std::uint8_t *>(dst);
        for (int i = 0; i < count; ++i)
            p[i] = toUnorm8(rgba[4 * i]);
        return;
    }
    }
}

Texel CpuImage::fetch(int x, int y) const
{
    float v[4];
    loadRow(y, x, 1, v);
    return {v[0], v[1], v[2], v[3]};
}

// Needs a picture of at least one texel each way, because std::clamp requires its lower bound not
// to exceed the upper.
Texel CpuImage::fetchClamped(int x, int y) const
{
    return fetch(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

void CpuImage::store(int x, int y, const Texel &t) const
{
    const float v[4] = {t.r, t.g, t.b, t.a};
    storeRow(y, x, 1, v);
}

Texel CpuImage::sampleNearest(float u, float v) const
{
    const float fx = std::floor(u * float(width));
    const float fy = std::floor(v * float(height));
    // NaN coordinates read the first texel rather than an undefined one.
    const int x = std::isfinite(fx) ? int(std::clamp(fx, 0.0f, float(width - 1))) : 0;
    const int y = std::isfinite(fy) ? int(std::clamp(fy, 0.0f, float(height - 1))) : 0;
    return fetch(x, y);
}

Texel CpuImage::sampleLinear(float u, float v) const
{
    // Texel centres lie at half steps, so subtracting 0.5 puts texel i at exactly i. With width 4,
    // u = 0.5 gives 1.5: texels 1 and 2, half of each.
    float sx = u * float(width) - 0.5f;
    float sy = v * float(height) - 0.5f;
    if (!std::isfinite(sx))
        sx = 0.0f;
    if (!std::isfinite(sy))
        sy = 0.0f;
    // Keeps the int conversions below in range without changing the result: from -1 down, or from
    // the width up, both neighbours clamp to the same edge texel anyway.
    sx = std::clamp(sx, -1.0f, float(width));
    sy = std::clamp(sy, -1.0f, float(height));
    const float x0f = std::floor(sx), y0f = std::floor(sy);
    const float ax = sx - x0f, ay = sy - y0f;
    const int x0 = int(x0f), y0 = int(y0f);
    const Texel a = fetchClamped(x0, y0), b = fetchClamped(x0 + 1, y0);
    const Texel c = fetchClamped(x0, y0 + 1), d = fetchClamped(x0 + 1, y0 + 1);
    // Blends along x in the upper and lower pair, then along y between the two results; p, q, r, s
    // are the channel's values at a, b, c, d.
    auto lerp2 = [&](float p, float q, float r, float s) {
        const float top = p + (q - p) * ax;
        const float bottom = r + (s - r) * ax;
        return top + (bottom - top) * ay;
    };
    return {lerp2(a.r, b.r, c.r, d.r), lerp2(a.g, b.g, c.g, d.g), lerp2(a.b, b.b, c.b, d.b),
            lerp2(a.a, b.a, c.a, d.a)};
}

// The range test comes first so that the array is never indexed out of bounds, and a binding of
// another kind counts as missing. The reference returned is to the buffer the binding points at,
// not a copy.
const CpuBuffer &CpuDispatch::buffer(int binding, CpuBinding::Kind kind) const
{
    if (binding < 0 || binding >= kMaxBindings || bindings[std::size_t(binding)].kind != kind ||
        !bindings[std::size_t(binding)].buffer)
        throw std::runtime_error("a kernel's buffer binding is missing");
    return *bindings[std::size_t(binding)].buffer;
}

const CpuImage &CpuDispatch::image(int binding, CpuBinding::Kind kind) const
{
    if (binding < 0 || binding >= kMaxBindings || bindings[std::size_t(binding)].kind != kind ||
        !bindings[std::size_t(binding)].image)
        throw std::runtime_error("a kernel's image binding is missing");
    return *bindings[std::size_t(binding)].image;
}

// Drops a trailing "_f16" by shortening the compared length, not by copying: "blur_f16" is matched
// on its first 4 characters. A name that is just "_f16" is left whole.
const CpuKernel *cpuKernel(const char *name)
{
    if (!name)
        return nullptr;
    std::size_t length = std::strlen(name);
    if (length > 4 && std::strcmp(name + length - 4, "_f16") == 0)
        length -= 4;
    // Lengths are compared as well as characters, since name may run on past length and a mere
    // prefix must not match.
    auto named = [&](const CpuKernel &kernel) {
        return std::strlen(kernel.name) == length && std::strncmp(kernel.name, name, length) == 0;
    };
    // The constant table needs no lock and is searched first, so its entry wins over a registered
    // one of the same name.
    for (const CpuKernel &kernel : kTable)
        if (named(kernel))
            return &kernel;
    // The returned pointer outlives the lock. That holds because registerCpuKernel never lets the
    // vector reallocate and entries are not removed.
    Registered &r = registered();
    const std::lock_guard guard(r.lock);
    for (const CpuKernel &kernel : r.kernels)
        if (named(kernel))
            return &kernel;
    return nullptr;
}

// An entry without a name or body is ignored silently. A name registered twice is stored twice,
// and cpuKernel keeps finding the earlier one.
void registerCpuKernel(const CpuKernel &kernel)
{
    if (!kernel.name || !kernel.body)
        return;
    Registered &r = registered();
    const std::lock_guard guard(r.lock);
    // Reserved once, so the pointers cpuKernel hands out stay valid.
    if (r.kernels.capacity() == 0)
        r.kernels.reserve(64);
    // A push beyond the capacity would move the entries and leave earlier pointers dangling, so a
    // full list throws instead.
    if (r.kernels.size() == r.kernels.capacity())
        throw std::runtime_error("too many kernels registered");
    r.kernels.push_back(kernel);
}

} // namespace compute
