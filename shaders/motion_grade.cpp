// C++ body of motion_grade.comp: YCbCr codes to the graded picture. The code
// reads of a row are gathered first (positions depend on one coordinate only);
// the colour maths, the lattice lookup and the power then run a vector of
// pixels at a time (Highway, the widest instruction set the machine has).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/motion_grade.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "shaders/blocks/MotionBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/SimdMath-inl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#ifndef HALVEX_MOTION_GRADE_SHARED
#define HALVEX_MOTION_GRADE_SHARED
namespace compute::kernels::motiongrade {

// What the per-pixel maths of a dispatch needs, from its uniform block.
struct Maths {
    float black, white, zero, span;
    float kr, kb;
    bool full;
    bool appleVideo;
    bool graded;
    const float *lattice; // n * n * n RGBA texels, red fastest
    int n;
};

// Rows of code sums are padded to whole vectors of the widest target.
constexpr int kPad = 64;

} // namespace compute::kernels::motiongrade
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::motiongrade::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
namespace sm = compute::simd::HWY_NAMESPACE;

// `count` pixels of code sums (luma, Cb, Cr; readable up to a whole vector
// past count) to RGBA floats in out.
void GradeRowImpl(const Maths &m, const float *HWY_RESTRICT sy, const float *HWY_RESTRICT scb,
                  const float *HWY_RESTRICT scr, int count, float *HWY_RESTRICT out)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    using V = hn::Vec<decltype(d)>;
    const int N = int(hn::Lanes(d));
    const V zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const V black = hn::Set(d, m.black), range = hn::Set(d, m.white - m.black);
    const V chromaZero = hn::Set(d, m.zero), span = hn::Set(d, m.span);
    const V kr = hn::Set(d, m.kr), kb = hn::Set(d, m.kb);
    const V toR = hn::Set(d, 2.0f * (1.0f - m.kr)), toB = hn::Set(d, 2.0f * (1.0f - m.kb));
    const V greenDivisor = hn::Set(d, 1.0f - m.kr - m.kb);
    const V c64 = hn::Set(d, 64.0f), c876 = hn::Set(d, 876.0f), c1023 = hn::Set(d, 1023.0f);
    const int n = m.graded ? m.n : 2;
    const V nm1 = hn::Set(d, float(n - 1));
    const auto nm2 = hn::Set(di, n - 2);
    const V stepX = hn::Set(d, 4.0f), stepY = hn::Set(d, 4.0f * float(n));
    const V stepZ = hn::Set(d, 4.0f * float(n) * float(n));
    const V rowN = hn::Set(d, float(n));
    const V gamma = hn::Set(d, 2.4f), logGamma = hn::Set(d, 1.961f);
    HWY_ALIGN float tail[4 * hn::MaxLanes(d)];

    for (int x = 0; x < count; x += N) {
        const V yy = hn::Div(hn::Sub(hn::LoadU(d, sy + x), black), range);
        const V pb = hn::Div(hn::Sub(hn::LoadU(d, scb + x), chromaZero), span);
        const V pr = hn::Div(hn::Sub(hn::LoadU(d, scr + x), chromaZero), span);
        const V r = hn::Add(yy, hn::Mul(toR, pr));
        const V b = hn::Add(yy, hn::Mul(toB, pb));
        const V g = hn::Div(hn::Sub(hn::Sub(yy, hn::Mul(kr, r)), hn::Mul(kb, b)), greenDivisor);
        const auto code = [&](V v) { return m.full ? hn::Mul(c1023, v) : hn::Add(c64, hn::Mul(c876, v)); };
        const V code3[3] = {code(r), code(g), code(b)};
        V colour[3];
        if (m.graded) {
            // Tetrahedral lookup: the cell, the fractions, then the path
            // through the cell by the order of the fractions.
            V f[3], base = zero;
            for (int k = 2; k >= 0; --k) {
                const V q = m.appleVideo ? hn::Div(hn::Sub(code3[k], c64), c876) : hn::Div(code3[k], c1023);
                const V s = hn::Mul(hn::Min(hn::Max(q, zero), one), nm1);
                const auto i = hn::Max(hn::Min(hn::ConvertTo(di, s), nm2), hn::Zero(di));
                const V fi = hn::ConvertTo(d, i);
                f[k] = hn::Sub(s, fi);
                base = hn::MulAdd(base, k == 2 ? zero : rowN, fi);
            }
            base = hn::Mul(base, stepX);
            const auto xy = hn::Gt(f[0], f[1]), yz = hn::Gt(f[1], f[2]), xz = hn::Gt(f[0], f[2]);
            const auto zy = hn::Gt(f[2], f[1]), zx = hn::Gt(f[2], f[0]);
            // fx > fy: x y z, x z y or z x y; otherwise z y x, y z x or y x z.
            const V aOver = hn::IfThenElse(hn::Or(yz, xz), stepX, stepZ);
            const V bOver = hn::IfThenElse(yz, stepY, hn::IfThenElse(xz, stepZ, stepX));
            const V faOver = hn::IfThenElse(hn::Or(yz, xz), f[0], f[2]);
            const V fbOver = hn::IfThenElse(yz, f[1], hn::IfThenElse(xz, f[2], f[0]));
            const V fcOver = hn::IfThenElse(yz, f[2], f[1]);
            const V aUnder = hn::IfThenElse(zy, stepZ, stepY);
            const V bUnder = hn::IfThenElse(zy, stepY, hn::IfThenElse(zx, stepZ, stepX));
            const V faUnder = hn::IfThenElse(zy, f[2], f[1]);
            const V fbUnder = hn::IfThenElse(zy, f[1], hn::IfThenElse(zx, f[2], f[0]));
            const V fcUnder = hn::IfThenElse(zy, f[0], hn::IfThenElse(zx, f[0], f[2]));
            const V stepA = hn::IfThenElse(xy, aOver, aUnder);
            const V stepB = hn::IfThenElse(xy, bOver, bUnder);
            const V fa = hn::IfThenElse(xy, faOver, faUnder);
            const V fb = hn::IfThenElse(xy, fbOver, fbUnder);
            const V fc = hn::IfThenElse(xy, fcOver, fcUnder);
            const auto i000 = hn::ConvertTo(di, base);
            const auto iA = hn::ConvertTo(di, hn::Add(base, stepA));
            const auto iAB = hn::ConvertTo(di, hn::Add(hn::Add(base, stepA), stepB));
            const auto i111 = hn::ConvertTo(di, hn::Add(base, hn::Add(hn::Add(stepX, stepY), stepZ)));
            for (int k = 0; k < 3; ++k) {
                const float *channel = m.lattice + k;
                const V c000 = hn::GatherIndex(d, channel, i000);
                const V ca = hn::GatherIndex(d, channel, iA);
                const V cab = hn::GatherIndex(d, channel, iAB);
                const V c111 = hn::GatherIndex(d, channel, i111);
                V c = hn::Add(c000, hn::Mul(hn::Sub(ca, c000), fa));
                c = hn::Add(c, hn::Mul(hn::Sub(cab, ca), fb));
                c = hn::Add(c, hn::Mul(hn::Sub(c111, cab), fc));
                colour[k] = sm::Pow(d, sm::Positive(d, c), gamma);
            }
        } else {
            V e[3];
            for (int k = 0; k < 3; ++k)
                e[k] = sm::Pow(d, sm::Clamp01(d, hn::Div(hn::Sub(code3[k], c64), c876)), logGamma);
            const auto row = [&](float a, float b2, float c) {
                const V v = hn::Add(hn::Add(hn::Mul(hn::Set(d, a), e[0]), hn::Mul(hn::Set(d, b2), e[1])),
                                    hn::Mul(hn::Set(d, c), e[2]));
                return hn::Min(hn::Max(v, zero), one);
            };
            colour[0] = row(1.660491f, -0.587641f, -0.072850f);
            colour[1] = row(-0.124550f, 1.132900f, -0.008349f);
            colour[2] = row(-0.018151f, -0.100579f, 1.118730f);
        }
        if (x + N <= count) {
            hn::StoreInterleaved4(colour[0], colour[1], colour[2], one, d, out + std::size_t(x) * 4);
        } else {
            hn::StoreInterleaved4(colour[0], colour[1], colour[2], one, d, tail);
            std::copy(tail, tail + std::size_t(count - x) * 4, out + std::size_t(x) * 4);
        }
    }
}

} // namespace compute::kernels::motiongrade::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {
namespace motiongrade {
HWY_EXPORT(GradeRowImpl);

namespace {

// One sample position along an axis: the two texels around it (clamped to
// the plane) and the fraction between them, as the kernel's bilinear read
// takes them.
struct Tap {
    int i0, i1;
    float f;
};

Tap tapAt(float q, int size)
{
    const float t = q - 0.5f;
    const float i = std::floor(t);
    const int k = int(i);
    return {std::clamp(k, 0, size - 1), std::clamp(k + 1, 0, size - 1), t - i};
}

struct Plane {
    const std::uint16_t *data;
    int width;
    int height;
    float scale; // 1 / divisor, exact: the divisor is a power of two
};

Plane planeOf(const CpuImage &image, float divisor)
{
    if (image.format != PixelFormat::R16)
        throw std::runtime_error("a video plane is not a 16-bit texture");
    return {reinterpret_cast<const std::uint16_t *>(image.data), image.width, image.height, 1.0f / divisor};
}

// Adds one bilinear read per column to sums: column x reads at taps[x * stride].
void addBilinear(const Plane &p, const Tap *taps, int stride, const Tap &row, int count, float *sums)
{
    const std::uint16_t *top = p.data + std::size_t(row.i0) * std::size_t(p.width);
    const std::uint16_t *bottom = p.data + std::size_t(row.i1) * std::size_t(p.width);
    const float s = p.scale, fy = row.f;
    for (int x = 0; x < count; ++x) {
        const Tap &t = taps[std::size_t(x) * std::size_t(stride)];
        const float a = float(top[t.i0]) * s, b = float(top[t.i1]) * s;
        const float c = float(bottom[t.i0]) * s, d = float(bottom[t.i1]) * s;
        const float upper = a + (b - a) * t.f;
        const float lower = c + (d - c) * t.f;
        sums[x] += upper + (lower - upper) * fy;
    }
}

// Whether every column reads its own texel with no neighbour mixed in.
bool onTexels(const std::vector<Tap> &taps)
{
    for (std::size_t x = 0; x < taps.size(); ++x)
        if (taps[x].f != 0.0f || taps[x].i0 != int(x))
            return false;
    return true;
}

} // namespace
} // namespace motiongrade

void motion_grade(const CpuDispatch &d, int firstRow, int lastRow)
{
    using namespace motiongrade;
    const MotionGradeBlock &u = d.uniform<MotionGradeBlock>(5);
    const CpuImage &dst = d.storageImage(4);
    const CpuImage &look = d.sampled(3);
    const Plane luma = planeOf(d.sampled(0), u.coding.x);
    const Plane cb = planeOf(d.sampled(1), u.coding.x);
    const Plane cr = planeOf(d.sampled(2), u.coding.x);
    const bool graded = u.flags.z == 0;
    if (graded && (look.format != PixelFormat::RGBA32F || u.flags.y < 2 || look.width != u.flags.y ||
                   look.height != u.flags.y * u.flags.y))
        throw std::runtime_error("the look's lattice does not match its size");
    Maths m;
    m.black = u.levels.x;
    m.white = u.levels.y;
    m.zero = u.levels.z;
    m.span = u.levels.w;
    m.kr = u.coding.y;
    m.kb = u.coding.z;
    m.full = u.flags.x != 0;
    m.appleVideo = u.flags2.x != 0 && !m.full;
    m.graded = graded;
    m.lattice = graded ? look.rowF32(0) : nullptr;
    m.n = u.flags.y;

    const int width = std::min(d.size.width(), dst.width);
    if (width < 1)
        return;
    const float scaleX = u.sizes.x / float(dst.width);
    const float scaleY = u.sizes.y / float(dst.height);
    const int t = std::max(u.flags.w, 1);
    const float invT2 = 1.0f / float(t * t);
    // Column taps of luma and chroma, t per column.
    std::vector<Tap> lumaX(std::size_t(width) * std::size_t(t)), chromaX(lumaX.size());
    for (int x = 0; x < width; ++x)
        for (int i = 0; i < t; ++i) {
            const float px = (float(x) + (float(i) + 0.5f) / float(t)) * scaleX;
            const float cx = ((px - 0.5f) - u.chroma.z) * u.chroma.x + 0.5f;
            lumaX[std::size_t(x * t + i)] = tapAt(px, luma.width);
            chromaX[std::size_t(x * t + i)] = tapAt(cx, cb.width);
        }
    // A frame graded at its own size reads luma texel for texel.
    const bool lumaOnTexels = t == 1 && onTexels(lumaX);
    const std::size_t padded = std::size_t(width) + kPad;
    std::vector<float> sums(padded * 3, 0.0f);
    float *sy = sums.data(), *scb = sy + padded, *scr = scb + padded;
    const bool direct = dst.format == PixelFormat::RGBA32F;
    std::vector<float> row(direct ? 0 : std::size_t(width) * 4);
    std::vector<Tap> lumaY(static_cast<std::size_t>(t)), chromaY(static_cast<std::size_t>(t));
    const auto gradeRow = HWY_DYNAMIC_DISPATCH(GradeRowImpl);
    for (int y = firstRow; y < lastRow && y < dst.height; ++y) {
        for (int j = 0; j < t; ++j) {
            const float py = (float(y) + (float(j) + 0.5f) / float(t)) * scaleY;
            const float cy = ((py - 0.5f) - u.chroma.w) * u.chroma.y + 0.5f;
            lumaY[std::size_t(j)] = tapAt(py, luma.height);
            chromaY[std::size_t(j)] = tapAt(cy, cb.height);
        }
        if (lumaOnTexels && lumaY[0].f == 0.0f) {
            // The bilinear read of a texel centre is the texel itself.
            const std::uint16_t *src = luma.data + std::size_t(lumaY[0].i0) * std::size_t(luma.width);
            for (int x = 0; x < width; ++x)
                sy[x] = float(src[x]) * luma.scale;
            std::fill(scb, scb + width, 0.0f);
            std::fill(scr, scr + width, 0.0f);
            addBilinear(cb, chromaX.data(), 1, chromaY[0], width, scb);
            addBilinear(cr, chromaX.data(), 1, chromaY[0], width, scr);
        } else {
            std::fill(sums.begin(), sums.end(), 0.0f);
            // Summed in the kernel's order: rows of taps, then columns.
            for (int j = 0; j < t; ++j)
                for (int i = 0; i < t; ++i) {
                    addBilinear(luma, lumaX.data() + i, t, lumaY[std::size_t(j)], width, sy);
                    addBilinear(cb, chromaX.data() + i, t, chromaY[std::size_t(j)], width, scb);
                    addBilinear(cr, chromaX.data() + i, t, chromaY[std::size_t(j)], width, scr);
                }
            if (t > 1)
                for (float *s : {sy, scb, scr})
                    for (int x = 0; x < width; ++x)
                        s[x] *= invT2;
        }
        if (direct) {
            gradeRow(m, sy, scb, scr, width, dst.rowF32(y));
        } else {
            gradeRow(m, sy, scb, scr, width, row.data());
            dst.storeRow(y, 0, width, row.data());
        }
    }
}

} // namespace compute::kernels
#endif
