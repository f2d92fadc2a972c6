// One row of a grain layer in the widest vectors the processor has (Highway
// picks them at run time). Every pixel goes through the same vector code,
// the row's last partial vector included, so a value never depends on where
// a row band starts. The hash and the uniform draws are integer maths and
// give the GLSL's values bit for bit.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes the file named here again for each extra processor target, with
// HWY_NAMESPACE changed each time, so the path has to keep naming this very file.
#define HWY_TARGET_INCLUDE "shaders/cpu/GrainNoise.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/contrib/math/math-inl.h>
#include <hwy/highway.h>

#include "shaders/cpu/GrainNoise.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace compute::grain {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Unsigned lanes wrap modulo 2^32, which the mixing relies on. The arguments are not
// interchangeable: `a` is multiplied, `b` only added. LayerRow chains two calls, column with row
// first, then that result with a channel key.
template <class DU, class VU> HWY_INLINE VU hashOf(DU du, VU a, VU b)
{
    VU h = hn::Add(hn::Add(hn::Mul(a, hn::Set(du, 2654435769u)), b), hn::Set(du, 2246822507u));
    h = hn::Xor(h, hn::ShiftRight<16>(h));
    h = hn::Mul(h, hn::Set(du, 2146121005u));
    h = hn::Xor(h, hn::ShiftRight<15>(h));
    h = hn::Mul(h, hn::Set(du, 2221713035u));
    return hn::Xor(h, hn::ShiftRight<16>(h));
}

// Box-Muller from the state's two uniform draws.
template <class DF, class VU> HWY_INLINE hn::Vec<DF> normalOf(DF df, VU state)
{
    const hn::RebindToUnsigned<DF> du;
    const hn::RebindToSigned<DF> di;
    const auto a = hn::Set(du, 1664525u);
    const auto c = hn::Set(du, 1013904223u);
    const auto toUnit = hn::Set(df, 1.0f / 16777216.0f);
    state = hn::Add(hn::Mul(state, a), c);
    // Dropping 8 bits leaves a 24-bit integer, which is non-negative as a signed int and exact as
    // a float, so the draw lies in [0, 1). The floor keeps Log away from 0, where the radius would
    // be infinite; it limits the radius to about 5.68.
    const auto u1 = hn::Max(hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<8>(state))), toUnit),
                            hn::Set(df, 0.0000001f));
    // The state steps again so that the angle gets its own draw, not the one behind the radius.
    state = hn::Add(hn::Mul(state, a), c);
    const auto u2 = hn::Mul(hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<8>(state))), toUnit);
    const auto radius = hn::Sqrt(hn::Mul(hn::Set(df, -2.0f), hn::Log(df, u1)));
    return hn::Mul(radius, hn::Cos(df, hn::Mul(hn::Set(df, 6.283185307179586f), u2)));
}

// Each pixel's density picks a sigma from the selwyn table, and its hashed place in the picture
// picks a normal value; the output is their product, with no density added.
void LayerRow(const Layer &p, int y, const float *density, int width, float *out)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToUnsigned<decltype(df)> du;
    const hn::RebindToSigned<decltype(df)> di;
    const int lanes = int(hn::Lanes(df));
    const auto zero = hn::Zero(df);
    const auto one = hn::Set(df, 1.0f);
    const auto last = hn::Set(df, float(p.samples - 1));
    // Capping the lower sample at samples - 2 keeps its upper neighbour inside the channel. With
    // 256 samples, position 1 gives at = 255, i = 254 and a fraction of 1, which is the last
    // sample.
    const auto lastIndex = hn::Set(di, p.samples - 2);
    const auto scaleY = hn::Set(df, p.scaleY);
    const auto scaleX = hn::Set(df, p.scaleX);
    const auto amount = hn::Set(df, p.amount);
    const auto vy = hn::Set(du, std::uint32_t(y) + p.originY);
    HWY_ALIGN float padIn[4 * hn::MaxLanes(df)];
    HWY_ALIGN float padOut[4 * hn::MaxLanes(df)];
    for (int x = 0; x < width; x += lanes) {
        const bool whole = x + lanes <= width;
        const float *in = density + std::size_t(x) * 4;
        // Lanes past the row's end are computed from zeros and dropped when padOut is copied, so
        // nothing outside the row is read or written.
        if (!whole) {
            std::fill(padIn, padIn + 4 * lanes, 0.0f);
            std::copy_n(in, std::size_t(width - x) * 4, padIn);
            in = padIn;
        }
        hn::Vec<decltype(df)> d[3], alpha;
        hn::LoadInterleaved4(df, in, d[0], d[1], d[2], alpha);
        hn::Vec<decltype(df)> position[3];
        for (int c = 0; c < 3; ++c) // NaN densities read as 0 (max returns its second operand)
            position[c] = hn::Min(hn::Max(hn::Div(hn::Max(d[c], zero), hn::Set(df, p.top[c])), zero), one);
        auto byTone = one;
        if (p.tone != 0.0f) {
            const auto t =
                hn::Div(hn::Add(hn::Add(position[0], position[1]), position[2]), hn::Set(df, 3.0f));
            // For a positive, t = 0.3 gives 0 and 0.45 gives 1; otherwise the slope is reversed,
            // 0.36 giving 0 and 0.24 giving 1.
            const auto dark = p.positive ? hn::Div(hn::Sub(t, hn::Set(df, 0.3f)), hn::Set(df, 0.15f))
                                         : hn::Div(hn::Sub(hn::Set(df, 0.36f), t), hn::Set(df, 0.12f));
            const auto clamped = hn::Min(hn::Max(dark, hn::Set(df, -1.0f)), one);
            // This is 2^(tone * clamped), so a tone of 1 scales sigma by between 0.5 and 2.
            byTone =
                hn::Exp(df, hn::Mul(hn::Mul(hn::Set(df, p.tone), clamped), hn::Set(df, 0.6931471805599453f)));
        }
        const auto pixelHash = hashOf(du, hn::Iota(du, std::uint32_t(x) + p.originX), vy);
        hn::Vec<decltype(df)> result[3];
        hn::Vec<decltype(df)> first = zero;
        for (int c = 0; c < 3; ++c) {
            const auto at = hn::Mul(position[c], last);
            const auto i = hn::Min(hn::ConvertTo(di, hn::Floor(at)), lastIndex);
            // Samples lie channel after channel, three layers to each. With 256 samples, c = 1, i
            // = 10 and layer 2 read float (256 + 10) * 3 + 2 = 800, and the next sample is 3
            // floats on.
            const auto index = hn::Add(hn::Mul(hn::Add(hn::Set(di, c * p.samples), i), hn::Set(di, 3)),
                                       hn::Set(di, int(p.layer)));
            const auto s0 = hn::GatherIndex(df, p.selwyn, index);
            const auto s1 = hn::GatherIndex(df, p.selwyn, hn::Add(index, hn::Set(di, 3)));
            const auto s = hn::Add(s0, hn::Mul(hn::Sub(s1, s0), hn::Sub(at, hn::ConvertTo(df, i))));
            auto sigma = hn::Mul(hn::Sqrt(hn::Div(hn::Mul(hn::Max(s, zero), scaleY), scaleX)), amount);
            sigma = hn::Mul(sigma, byTone);
            hn::Vec<decltype(df)> value = first;
            // Monochrome grain reuses the first channel's normal value for the other two, while
            // sigma still follows each channel's own density.
            if (c == 0 || !p.monochrome) {
                value = normalOf(df, hashOf(du, pixelHash, hn::Set(du, p.keys[c])));
                if (c == 0)
                    first = value;
            }
            result[c] = hn::Mul(value, sigma);
        }
        float *o = whole ? out + std::size_t(x) * 4 : padOut;
        hn::StoreInterleaved4(result[0], result[1], result[2], one, df, o);
        if (!whole)
            std::copy_n(padOut, std::size_t(width - x) * 4, out + std::size_t(x) * 4);
    }
}

} // namespace HWY_NAMESPACE
} // namespace compute::grain
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace compute::grain {

HWY_EXPORT(LayerRow);

void layerRow(const Layer &layer, int y, const float *density, int width, float *out)
{
    HWY_DYNAMIC_DISPATCH(LayerRow)(layer, y, density, width, out);
}

} // namespace compute::grain
#endif
