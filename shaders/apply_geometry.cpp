// C++ body of apply_geometry.comp: resamples the source into the output
// geometry with a Catmull-Rom cubic clamped to the four nearest texels.
//
// A band goes through in tiles 64 pixels across, so a turned mapping reads a
// small patch of the source per tile rather than a long slanted strip per
// row. Each tile row first works out its pixels' source positions and cubic
// weights in vectors, then sums each pixel's 4 x 4 texels a texel (four
// floats) at a time, on the best instruction set of the machine (Highway's
// dynamic dispatch).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "shaders/apply_geometry.cpp"
#define HWY_DISABLED_TARGETS (HWY_SSSE3 | HWY_SSE4)
#include <hwy/cache_control.h>
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef HALVEX_APPLY_GEOMETRY_ONCE
#define HALVEX_APPLY_GEOMETRY_ONCE
#include "shaders/blocks/FilmBlocks.h"
#include "shaders/cpu/CpuKernel.h"
#include "shaders/cpu/PixelMaths.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace compute::kernels::geometry {

constexpr int kTile = 64;

// The source as RGBA floats over the texels [x0, x1] x [y0, y1]: the whole
// picture when it is RGBA32F, else a converted box of it.
struct View {
    const float *texels = nullptr;
    std::size_t stride = 0; // floats per row
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;

    const float *at(int x, int y) const
    {
        return texels + std::size_t(y - y0) * stride + std::size_t(x - x0) * 4;
    }
};

// One tile row: where the pixels [x, x + count) of output row y read.
struct TileRow {
    const Shape *shape = nullptr;
    const CpuImage *src = nullptr;
    const View *view = nullptr; // null: every texel through the source
    int x = 0, y = 0, count = 0;
    float *out = nullptr; // count RGBA pixels
};

} // namespace compute::kernels::geometry
#endif

HWY_BEFORE_NAMESPACE();
namespace compute::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;

// A texel's four floats as one value: a 128-bit vector where the target has
// one, else four floats.
#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
struct Quad {
    float v[4];
};
HWY_INLINE Quad LoadQuad(const float *p)
{
    return {{p[0], p[1], p[2], p[3]}};
}
template <class F> HWY_INLINE Quad Lanewise(const Quad &a, const Quad &b, F f)
{
    return {{f(a.v[0], b.v[0]), f(a.v[1], b.v[1]), f(a.v[2], b.v[2]), f(a.v[3], b.v[3])}};
}
HWY_INLINE Quad ScaleQuad(float w, const Quad &a)
{
    return Lanewise(a, a, [w](float x, float) { return w * x; });
}
HWY_INLINE Quad ScaleAddQuad(float w, const Quad &a, const Quad &sum)
{
    return Lanewise(a, sum, [w](float x, float s) { return w * x + s; });
}
HWY_INLINE Quad MinQuad(const Quad &a, const Quad &b)
{
    return Lanewise(a, b, [](float x, float y) { return std::min(x, y); });
}
HWY_INLINE Quad MaxQuad(const Quad &a, const Quad &b)
{
    return Lanewise(a, b, [](float x, float y) { return std::max(x, y); });
}
HWY_INLINE void StoreQuad(const Quad &a, float *p)
{
    std::copy_n(a.v, 4, p);
}
#else
using D4 = hn::Full128<float>;
using Quad = hn::Vec<D4>;
HWY_INLINE Quad LoadQuad(const float *p)
{
    return hn::LoadU(D4(), p);
}
HWY_INLINE Quad ScaleQuad(float w, Quad a)
{
    return hn::Mul(hn::Set(D4(), w), a);
}
HWY_INLINE Quad ScaleAddQuad(float w, Quad a, Quad sum)
{
    return hn::MulAdd(hn::Set(D4(), w), a, sum);
}
HWY_INLINE Quad MinQuad(Quad a, Quad b)
{
    return hn::Min(a, b);
}
HWY_INLINE Quad MaxQuad(Quad a, Quad b)
{
    return hn::Max(a, b);
}
HWY_INLINE void StoreQuad(Quad a, float *p)
{
    hn::StoreU(a, D4(), p);
}
#endif

// The Catmull-Rom weights of fraction t, as the kernel writes them.
HWY_INLINE void WeightsOf(DF d, VF t, VF *w)
{
    const VF half = hn::Set(d, 0.5f), two = hn::Set(d, 2.0f), three = hn::Set(d, 3.0f);
    const VF t2 = hn::Mul(t, t), t3 = hn::Mul(t2, t);
    w[0] = hn::Mul(half, hn::Sub(hn::Add(hn::Neg(t3), hn::Mul(two, t2)), t));
    w[1] = hn::Mul(half, hn::Add(hn::Sub(hn::Mul(three, t3), hn::Mul(hn::Set(d, 5.0f), t2)), two));
    w[2] = hn::Mul(half, hn::Add(hn::Add(hn::Mul(hn::Neg(three), t3), hn::Mul(hn::Set(d, 4.0f), t2)), t));
    w[3] = hn::Mul(half, hn::Sub(t3, t2));
}

// Source positions far outside the picture all read its edge; keeping them
// in an int's range (NaN at the low end) keeps the conversion defined.
HWY_INLINE VF Bounded(DF d, VF v)
{
    const VF low = hn::Set(d, -1.0e7f);
    return hn::IfThenElse(hn::Gt(v, low), hn::Min(v, hn::Set(d, 1.0e7f)), low);
}

void GeometryRow(const geometry::TileRow &r)
{
    constexpr int kTile = geometry::kTile;
    const DF d;
    const DI di;
    const int N = int(hn::Lanes(d));
    const Shape &s = *r.shape;
    const int lastX = r.src->width - 1, lastY = r.src->height - 1;

    // Positions and weights of the tile row's pixels.
    HWY_ALIGN float wx[4][kTile], wy[4][kTile];
    HWY_ALIGN std::int32_t bx[kTile], by[kTile];
    const VF oy = hn::Set(d, float(r.y) + 0.5f);
    const VF cx = hn::Set(d, s.columns.x), cy = hn::Set(d, s.columns.y);
    const VF rowX = hn::Mul(hn::Set(d, s.columns.z), oy), rowY = hn::Mul(hn::Set(d, s.columns.w), oy);
    const VF offX = hn::Set(d, s.offsetSize.x), offY = hn::Set(d, s.offsetSize.y);
    const VF half = hn::Set(d, 0.5f), snap = hn::Set(d, 0.001f);
    for (int i = 0; i < r.count; i += N) {
        const VF ox = hn::Add(hn::ConvertTo(d, hn::Add(hn::Iota(di, 0), hn::Set(di, r.x + i))), half);
        VF px = hn::Sub(hn::Add(hn::Add(hn::Mul(cx, ox), rowX), offX), half);
        VF py = hn::Sub(hn::Add(hn::Add(hn::Mul(cy, ox), rowY), offY), half);
        const VF sx = hn::Floor(hn::Add(px, half)), sy = hn::Floor(hn::Add(py, half));
        const auto snapped =
            hn::And(hn::Le(hn::Abs(hn::Sub(px, sx)), snap), hn::Le(hn::Abs(hn::Sub(py, sy)), snap));
        px = Bounded(d, hn::IfThenElse(snapped, sx, px));
        py = Bounded(d, hn::IfThenElse(snapped, sy, py));
        const VF fx = hn::Floor(px), fy = hn::Floor(py);
        VF w[4];
        WeightsOf(d, hn::Sub(px, fx), w);
        for (int k = 0; k < 4; ++k)
            hn::Store(w[k], d, wx[k] + i);
        WeightsOf(d, hn::Sub(py, fy), w);
        for (int k = 0; k < 4; ++k)
            hn::Store(w[k], d, wy[k] + i);
        hn::Store(hn::ConvertTo(di, fx), di, bx + i);
        hn::Store(hn::ConvertTo(di, fy), di, by + i);
    }

    // Each pixel's 4 x 4 texels, a texel per 128-bit vector.
    for (int i = 0; i < r.count; ++i) {
        int xs[4], ys[4];
        for (int k = 0; k < 4; ++k) {
            xs[k] = std::clamp(bx[i] + k - 1, 0, lastX);
            ys[k] = std::clamp(by[i] + k - 1, 0, lastY);
        }
        const geometry::View *v = r.view;
        const bool inView = v && xs[0] >= v->x0 && xs[3] <= v->x1 && ys[0] >= v->y0 && ys[3] <= v->y1;
        // The next output rows read the source rows just below these: ask
        // for them now, as a turned mapping's slanted reads defeat the
        // hardware's prefetch.
        if (inView) {
            const int ahead = std::min(ys[3] + 2, v->y1);
            hwy::Prefetch(v->at(xs[0], ahead));
            hwy::Prefetch(v->at(xs[3], ahead));
        }
        float far[4][4][4];
        const auto texel = [&](int j, int k) {
            if (inView)
                return LoadQuad(v->at(xs[k], ys[j]));
            r.src->loadRow(ys[j], xs[k], 1, far[j][k]);
            return LoadQuad(far[j][k]);
        };
        Quad sum{}, lo{}, hi{};
        for (int j = 0; j < 4; ++j) {
            const Quad t0 = texel(j, 0), t1 = texel(j, 1), t2 = texel(j, 2), t3 = texel(j, 3);
            Quad row = ScaleQuad(wx[0][i], t0);
            row = ScaleAddQuad(wx[1][i], t1, row);
            row = ScaleAddQuad(wx[2][i], t2, row);
            row = ScaleAddQuad(wx[3][i], t3, row);
            sum = j == 0 ? ScaleQuad(wy[0][i], row) : ScaleAddQuad(wy[j][i], row, sum);
            // Clamped to the four nearest texels: rows and columns 1 and 2.
            if (j == 1) {
                lo = MinQuad(t1, t2);
                hi = MaxQuad(t1, t2);
            } else if (j == 2) {
                lo = MinQuad(lo, MinQuad(t1, t2));
                hi = MaxQuad(hi, MaxQuad(t1, t2));
            }
        }
        StoreQuad(MinQuad(MaxQuad(sum, lo), hi), r.out + std::size_t(i) * 4);
        r.out[std::size_t(i) * 4 + 3] = 1.0f;
    }
}

} // namespace compute::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::kernels {

HWY_EXPORT(GeometryRow);

namespace {

// The texels output pixels [tx0, tx1) x [ty0, ty1) can read, clamped to the
// source; empty when the mapping is not finite.
geometry::View boxOf(const Shape &shape, int tx0, int tx1, int ty0, int ty1, int lastX, int lastY)
{
    float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
    for (const int x : {tx0, tx1})
        for (const int y : {ty0, ty1}) {
            const float px =
                shape.columns.x * float(x) + shape.columns.z * float(y) + shape.offsetSize.x - 0.5f;
            const float py =
                shape.columns.y * float(x) + shape.columns.w * float(y) + shape.offsetSize.y - 0.5f;
            if (!std::isfinite(px) || !std::isfinite(py))
                return {};
            lo[0] = std::min(lo[0], px), hi[0] = std::max(hi[0], px);
            lo[1] = std::min(lo[1], py), hi[1] = std::max(hi[1], py);
        }
    // The cubic reaches one texel before and two after; one more for the
    // snap to whole texels.
    auto edge = [](float v, int margin, int last) {
        return int(std::clamp(std::floor(v) + float(margin), 0.0f, float(last)));
    };
    geometry::View box;
    box.x0 = edge(lo[0], -2, lastX), box.y0 = edge(lo[1], -2, lastY);
    box.x1 = edge(hi[0], 3, lastX), box.y1 = edge(hi[1], 3, lastY);
    return box;
}

std::size_t pixelsOf(const geometry::View &box)
{
    return box.x1 < box.x0 || box.y1 < box.y0
               ? 0
               : std::size_t(box.x1 - box.x0 + 1) * std::size_t(box.y1 - box.y0 + 1);
}

} // namespace

void apply_geometry(const CpuDispatch &d, int firstRow, int lastRow)
{
    using geometry::kTile;
    const CpuImage &src = d.sampled(0);
    const CpuImage &dst = d.storageImage(1);
    const Shape &shape = d.uniform<Shape>(2);
    const int width = std::min(d.size.width(), dst.width);
    const int lastX = src.width - 1, lastY = src.height - 1;
    lastRow = std::min(lastRow, dst.height);
    if (width <= 0 || firstRow >= lastRow)
        return;
    geometry::View whole;
    const bool direct = src.format == PixelFormat::RGBA32F;
    if (direct) {
        whole.texels = src.rowF32(0);
        whole.stride = src.rowBytes() / sizeof(float);
        whole.x1 = lastX, whole.y1 = lastY;
    }
    float *row = pixel::scratch(0, std::size_t(kTile) * 4);
    for (int x0 = 0; x0 < width; x0 += kTile) {
        const int x1 = std::min(width, x0 + kTile);
        // Pictures that are not RGBA32F: the source box the tile reads (the
        // mapping is affine, so its corners bound it) is converted to floats
        // once, instead of texel by texel; a tile that shrinks a lot would
        // read too much and goes texel by texel.
        geometry::View box;
        const geometry::View *view = &whole;
        if (!direct) {
            box = boxOf(shape, x0, x1, firstRow, lastRow, lastX, lastY);
            const std::size_t pixels = pixelsOf(box);
            view = nullptr;
            if (pixels > 0 && pixels <= std::size_t(1) << 18) {
                float *texels = pixel::scratch(1, pixels * 4);
                const int across = box.x1 - box.x0 + 1;
                for (int y = box.y0; y <= box.y1; ++y)
                    src.loadRow(y, box.x0, across,
                                texels + std::size_t(y - box.y0) * std::size_t(across) * 4);
                box.texels = texels;
                box.stride = std::size_t(across) * 4;
                view = &box;
            }
        }
        for (int y = firstRow; y < lastRow; ++y) {
            HWY_DYNAMIC_DISPATCH(GeometryRow)({&shape, &src, view, x0, y, x1 - x0, row});
            dst.storeRow(y, x0, x1 - x0, row);
        }
    }
}

} // namespace compute::kernels
#endif // HWY_ONCE
