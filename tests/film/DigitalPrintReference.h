/*
 * Takes a linear scene pixel through balance, exposure and one of several tone models, then
 * through a chain of brightness, contrast and saturation steps into the output colour space. Print
 * holds that chain and only reads its uniforms, so a result depends on nothing but the arguments
 * and those uniforms. The free functions supply the shared arithmetic: ramps, luminance, transfer
 * curves and conversions to and from a Lab space. The steps after the tone model work on the pixel
 * as the step before left it, so changing their order changes the result.
 */
#pragma once
// A CPU reference of the digital road's print, written step by step from its
// definition, for the kernel test.

#include "film/FilmSetup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace digitalref {

using V3 = std::array<float, 3>;

inline float sstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
inline float mixf(float a, float b, float t)
{
    return a + (b - a) * t;
}
inline V3 mix3(const V3 &a, const V3 &b, float t)
{
    return {mixf(a[0], b[0], t), mixf(a[1], b[1], t), mixf(a[2], b[2], t)};
}
inline V3 scaled(V3 c, float k)
{
    for (float &v : c)
        v *= k;
    return c;
}
inline float lum(const V3 &c)
{
    return 0.2627f * c[0] + 0.6780f * c[1] + 0.0593f * c[2];
}
inline float seen(const V3 &c)
{
    return std::pow(std::clamp(lum(c), 0.0f, 1.0f), 1 / 2.2f);
}
inline float maxOf(const V3 &c)
{
    return std::max({c[0], c[1], c[2]});
}
inline float minOf(const V3 &c)
{
    return std::min({c[0], c[1], c[2]});
}
// The sRGB transfer curve, with dec as its inverse. Negative input stays on the straight segment,
// so pow gets no negative base.
inline float enc(float v)
{
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}
inline float dec(float v)
{
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
// c0, c1 and c2 are the columns of the matrix, not its rows, and their w is ignored.
inline V3 apply(const float4 &c0, const float4 &c1, const float4 &c2, const V3 &v)
{
    return {c0.x * v[0] + c1.x * v[1] + c2.x * v[2], c0.y * v[0] + c1.y * v[1] + c2.y * v[2],
            c0.z * v[0] + c1.z * v[1] + c2.z * v[2]};
}
inline float comp(const float4 &v, int i)
{
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}

// Oklab from cone responses. cbrt keeps the sign of a negative response, and the cubes in lmsOfLab
// restore it, so colours outside the gamut survive the round trip.
inline V3 labOfLMS(const V3 &lms)
{
    const V3 q{std::cbrt(lms[0]), std::cbrt(lms[1]), std::cbrt(lms[2])};
    return {0.2104542553f * q[0] + 0.7936177850f * q[1] - 0.0040720468f * q[2],
            1.9779984951f * q[0] - 2.4285922050f * q[1] + 0.4505937099f * q[2],
            0.0259040371f * q[0] + 0.7827717662f * q[1] - 0.8086757660f * q[2]};
}
inline V3 lmsOfLab(const V3 &lab)
{
    const V3 q{lab[0] + 0.3963377774f * lab[1] + 0.2158037573f * lab[2],
               lab[0] - 0.1055613458f * lab[1] - 0.0638541728f * lab[2],
               lab[0] - 0.0894841775f * lab[1] - 1.2914855480f * lab[2]};
    return {q[0] * q[0] * q[0], q[1] * q[1] * q[1], q[2] * q[2] * q[2]};
}
inline V3 toLMS2020(const V3 &c)
{
    return apply({0.6166884f, 0.2651402f, 0.1001506f}, {0.3601591f, 0.6358565f, 0.2040043f},
                 {0.0230433f, 0.0990302f, 0.6963247f}, c);
}
inline V3 fromLMS2020(const V3 &c)
{
    return apply({2.1401403f, -0.8848324f, -0.0485791f}, {-1.2463559f, 2.1631727f, -0.4544909f},
                 {0.1064317f, -0.2783616f, 1.5023563f}, c);
}

struct Sorted {
    int iMax, iMid, iMin;
};
// The three indices are distinct for every outcome of the comparisons, ties included, so callers
// can write through them and fill each channel once. Three equal channels give 0, 1, 2.
inline Sorted sortedOf(const V3 &c)
{
    const bool rg = c[0] >= c[1], gb = c[1] >= c[2], rb = c[0] >= c[2];
    if (rg)
        return gb ? Sorted{0, 1, 2} : rb ? Sorted{0, 2, 1} : Sorted{2, 0, 1};
    return rb ? Sorted{1, 0, 2} : gb ? Sorted{1, 2, 0} : Sorted{2, 1, 0};
}
// Keeps the extremes of p and puts the middle channel at the same relative place between them as
// in the input. With input 0.8, 0.4, 0.2 and curve results 0.9 and 0.3 for the extremes, the
// middle becomes 0.3 + 0.6 * 0.2 / 0.6 = 0.5. A grey input has no such place and takes pMin.
inline V3 hueKept(const V3 &in, V3 p)
{
    const Sorted s = sortedOf(in);
    const float hi = in[s.iMax], mid = in[s.iMid], lo = in[s.iMin];
    const float pMax = p[s.iMax], pMin = p[s.iMin];
    p[s.iMid] = hi == lo ? pMin : pMin + (pMax - pMin) * (mid - lo) / (hi - lo);
    return p;
}

class Print {
public:
    explicit Print(const DigitalUniforms &uniforms) : u(uniforms) {}

    // One output pixel for a scene exposure and its dodge & burn (x, y).
    V3 operator()(V3 rgb, float dbx, float dby) const
    {
        // This comes from flags.w, while the tone model below is chosen by flags.z. The two are
        // independent here, so model5 can be true together with any tone model.
        const bool model5 = u.flags.w == 1;
        const bool pure2 = u.tone4.w > 0.5f;
        const float highlights = u.tone.y;
        for (float &v : rgb)
            v = std::max(v, 0.0f);
        rgb = apply(u.balance0, u.balance1, u.balance2, rgb);
        // Clamped a second time because a balance matrix with negative entries can push a channel
        // below zero again.
        for (float &v : rgb)
            v = std::max(v, 0.0f);
        if (u.flags.x == 0)
            dbx = dby = 0;
        // A positive dbx darkens: 1 halves the light. dby does not act here but changes the slope
        // further down.
        rgb = scaled(rgb, std::exp2(-dbx));
        const float e = std::log2(std::max(lum(rgb), 1e-7f) / 0.18f);
        // The ramp runs from half a stop below 0.18 grey to three stops above it, so highlights of
        // -0.5 takes a full stop off the brightest parts. Under model5 this gain is 1 and
        // highlights act only after the tone model; otherwise they act in both places.
        rgb = scaled(rgb, std::exp2((model5 ? 0.0f : highlights) * 2 * sstep(-0.5f, 3, e)));
        if (u.tone3.z != 0) {
            const float yb = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
            // The curve is evaluated on one luma value and applied as a common gain, which keeps
            // the channel ratios. Near black the division by yb would blow up, so the pixel is
            // left alone.
            if (yb > 1e-6f)
                rgb = scaled(rgb, std::max(baseCurve(yb, u.tone3.z, model5 ? 1.0f : 0.75f), 0.0f) / yb);
        }
        const bool wideScene = u.tone5.x < 0 && (model5 || u.flags.z == 0);
        if (wideScene) {
            // Chosen so that luminance 32 and above stays put while 0.18 moves by 0.8 stops per
            // unit. For tone5.x = -1 the exponent is about 0.107, and (0.18 / 32) to that power is
            // 2^-0.8, or 0.57. The later tone5.x step checks wideScene so that the setting is not
            // applied twice.
            const float g1 = 0.8f * u.tone5.x * std::log(2.0f) / std::log(0.18f / 32.0f);
            rgb = scaled(rgb, std::pow(std::min(std::max(lum(rgb), 1e-7f) / 32, 1.0f), g1));
        }
        const float slope = u.tone.x * std::clamp(1 - dby * u.tone2.w, 0.3f, 3.0f);
        V3 out;
        const int model = u.flags.z;
        if (model == 1) {
            out = sigmoid(rgb);
        } else if (model == 2) {
            out = filmic(rgb);
        } else if (model == 3) {
            out =
                hueKept(rgb, {toneCurve(rgb[0], slope), toneCurve(rgb[1], slope), toneCurve(rgb[2], slope)});
        } else if (model == 5) {
            out = pure(rgb, pure2 ? 0.25f : 0.5f);
        } else if (model == 4) {
            out = matched(rgb);
            const float kg = u.tone4.z;
            // A second rendering is made at 1 / kg exposure and scaled back by kg. Its shadows are
            // darkened further, by up to 0.4 * log2(kg) stops, which is -0.4 for kg = 0.5. Pixels
            // that read below 0.5 take this version, those above 0.9 the plain one, with a smooth
            // blend between.
            if (kg > 0 && kg < 0.999f) {
                V3 kept = scaled(matched(scaled(rgb, 1 / kg)), kg);
                kept = scaled(kept, std::exp2(std::log2(kg) * 0.4f * (1 - sstep(0, 0.55f, seen(kept)))));
                out = mix3(kept, out, sstep(0.5f, 0.9f, seen(out)));
            }
            if (u.hueFixOn.x > 0.5f)
                out = cameraHues(out);
            // Near white, up to 85 percent of the result comes from the curve applied to each
            // channel alone. That drops the hue lock of matched, so bright colours can run towards
            // white.
            if (pure2) {
                const V3 per{matchedCurve(rgb[0]), matchedCurve(rgb[1]), matchedCurve(rgb[2])};
                const float top = std::pow(std::clamp(maxOf(out), 0.0f, 1.0f), 1 / 2.2f);
                out = mix3(out, per, 0.85f * sstep(0.72f, 0.98f, top));
            }
        } else {
            // Any other model number lands here: half per-channel curve, half luminance curve
            // applied as a common gain. The test on y avoids 0 / 0 for black.
            const float y = lum(rgb);
            for (int c = 0; c < 3; ++c)
                out[std::size_t(c)] =
                    0.5f * toneCurve(rgb[std::size_t(c)], slope) +
                    0.5f * (y <= 1e-8f ? 0.0f : rgb[std::size_t(c)] * toneCurve(y, slope) / y);
        }
        if (model5 && !(model == 4 && pure2))
            out = lampGlow(out, rgb);
        if (pure2)
            out = warmOranges(out);
        if (model5) {
            // A slope of 1.35 means no added contrast. Beyond 1.5 either way the rest goes into a
            // second pass, because contrast puts its handles outside the unit square once its
            // amount passes 100, and 1.5 * 65 = 97.5 stays under that. A slope of 5.4 gives
            // strength 2.86, split into 97.5 and about 88.
            const float strength = std::clamp(std::log2(slope / 1.35f) / 0.7f, -3.0f, 3.0f);
            const float first = std::clamp(strength, -1.5f, 1.5f) * 65;
            const float second = (strength - std::clamp(strength, -1.5f, 1.5f)) * 65;
            for (float &v : out)
                v = dec(contrast(enc(std::clamp(v, 0.0f, 1.0f)), first, 0.46f));
            // The remainder is worked out on luminance and applied as one gain, so unlike the
            // first pass it does not spread the channels apart, except where the clamp at 1 cuts
            // in.
            if (std::abs(second) >= 0.01f) {
                const float y1 = std::max(lum(out), 1e-6f);
                const float y2 = dec(contrast(enc(std::clamp(y1, 0.0f, 1.0f)), second, 0.46f));
                for (float &v : out)
                    v = std::clamp(v * y2 / y1, 0.0f, 1.0f);
            }
        }
        if (model5 && highlights > 0) {
            const float s = seen(out);
            const float more = 1 + std::clamp(u.tone5.w, 0.0f, 1.0f);
            const float a =
                0.8f * (1 - std::exp(-3 * (1 + 0.5f * (more - 1)) * std::min(highlights / 0.45f, 1.0f)));
            // The lift is a share of the distance left to white, and a stays below 0.8, so want
            // cannot pass 1. With tone5.w = 0 and highlights of 0.45 or more, a is 0.76 and a
            // pixel at 0.8 goes to 0.8 + 0.76 * 0.2 = 0.95.
            const float want =
                s + a * sstep(0.25f - 0.15f * (more - 1), 0.8f - 0.15f * (more - 1), s) * (1 - s);
            out = scaled(out, std::pow(want / std::max(s, 0.0001f), 2.2f));
        } else if (highlights != 0) {
            const float s = seen(out);
            const float k = std::clamp(u.tone3.w, 0.0f, 1.0f);
            const bool own = model5 && highlights < 0;
            const float reach = own ? 0.3f * k * sstep(mixf(0.6f, 0.4f, k), 0.97f, s)
                                    : sstep(mixf(0.3f, 0.12f, k), mixf(0.8f, 0.92f, k), s);
            out = scaled(out, std::exp2(highlights * 1.6f * (1 + (own ? 3.5f : 1.3f) * k) *
                                        (own ? 1.0f : 1 + std::clamp(u.tone5.w, 0.0f, 1.0f)) * reach));
        }
        if (u.tone5.x != 0 && !wideScene) {
            // A gamma that carries 0.46 to target and leaves 0 and 1 in place. For tone5.x = 1 the
            // target is 0.63 and the exponent about 0.59, one stop more light at that tone.
            const float target = std::clamp(0.46f * std::exp2(u.tone5.x / 2.2f), 0.06f, 0.9f);
            const float gam = std::log(target) / std::log(0.46f);
            const float hi = maxOf(out), lo = minOf(out);
            const auto curve = [&](float v) {
                return std::pow(std::pow(std::pow(std::clamp(v, 0.0f, 1.0f), 1 / 2.2f), gam), 2.2f);
            };
            // Only the extremes go through the curve; the channels are then spread linearly
            // between them, which keeps the middle one in its relative place. A maximum above 1 is
            // kept, since the curve would clip it.
            const float hi1 = hi > 1 ? hi : curve(hi), lo1 = curve(lo);
            if (hi - lo > 1e-7f)
                for (float &v : out)
                    v = std::max(lo1 + (v - lo) * (hi1 - lo1) / (hi - lo), 0.0f);
            else
                out = {hi1, hi1, hi1};
        }
        const float broad = u.tone5.y;
        if (broad > 0)
            out = scaled(out, std::exp2(1.3f * broad * sstep(0.05f, 0.85f, seen(out))));
        else if (broad < 0)
            for (int i = 0; i < 2; ++i)
                out = scaled(out, std::exp2(0.55f * broad * sstep(0.05f, 0.85f, seen(out))));
        const float whites = u.tone.w;
        if (whites != 0) {
            const float t = 2 * std::clamp(u.tone.z, 0.0f, 1.0f);
            const float lo = t <= 1 ? mixf(0.7f, 0.3f, t) : mixf(0.3f, -0.35f, t - 1);
            const float hi = t <= 1 ? mixf(1, 0.95f, t) : mixf(0.95f, 0.64f, t - 1);
            // 1.5 / (hi - lo) is the steepest slope of the ramp and 0.5 * (lo + hi) its middle, so
            // a narrow window gets fewer stops and the tones inside it are not bent too sharply. A
            // tone.z of 0 gives the window 0.7 to 1 and 0.6 stops; 0.5 gives 0.3 to 0.95 and the
            // cap of 1.4.
            const float stops = std::min(1.4f, 0.8f / (0.315f * (1.5f / (hi - lo)) * 0.5f * (lo + hi)));
            if (whites > 0)
                out = scaled(out, std::exp2((whites / 0.6f) * stops * sstep(lo, hi, seen(out))));
            else
                for (int i = 0; i < 2; ++i)
                    out = scaled(out, std::exp2(0.5f * (whites / 0.6f) * stops * sstep(lo, hi, seen(out))));
        }
        const float deepen = u.tone5.z;
        if (deepen != 0) {
            const float yh = std::max(lum(out), 0.0f);
            const float ph = std::pow(std::clamp(yh, 0.0f, 1.0f), 1 / 2.2f);
            if (ph > 0.4f && ph < 1 && yh > 1e-6f) {
                const float t = (ph - 0.4f) / 0.6f;
                const float k = deepen > 0 ? deepen * 7.5f : deepen * 7;
                // The added term is zero at t = 0, 0.5 and 1, so tones of 0.4, 0.7 and 1 stay
                // fixed and those between move away from 0.7, or towards it when deepen is
                // negative. With deepen = 1, a tone of 0.55 has t = 0.25, which becomes 0.118, and
                // ends at 0.47.
                const float t1 = t + k * t * t * (1 - t) * (1 - t) * (2 * t - 1);
                out = scaled(out, std::pow((0.4f + 0.6f * std::clamp(t1, 0.0f, 1.0f)) / ph, 2.2f));
            }
        }
        if (u.tone4.x != 0) {
            const float s = std::pow(std::clamp(std::max(lum(out), 0.0f), 0.0f, 1.0f), 1 / 2.2f);
            if (s > 0.0001f && s < 1) {
                const float k = 0.5f * u.tone4.x;
                const float p = u.tone4.y > 0 ? u.tone4.y : 3;
                // Two small steps instead of one, each starting from the result of the last. The
                // factor 1 - s1 makes the change fade out towards white.
                float s1 = s;
                for (int i = 0; i < 2; ++i)
                    s1 = std::clamp(s1 + k * std::pow(s1, p) * (1 - s1), 0.0f, 1.0f);
                out = scaled(out, std::pow(s1 / s, 2.2f));
            }
        }
        if (u.tone3.x != 0)
            for (float &v : out)
                v = dec(lightness(enc(std::clamp(v, 0.0f, 1.0f)), u.tone3.x));
        const float blacks = u.tone2.x;
        if (blacks != 0) {
            const float br = std::clamp(u.tone3.y, 0.0f, 1.0f) - 0.5f;
            const float P = 0.4f * std::exp2(1.36f * br + 1.5f * std::max(br, 0.0f) * std::max(br, 0.0f));
            const float hi = maxOf(out), lo = minOf(out);
            const float hi1 = toe(hi, blacks, P), lo1 = toe(lo, blacks, P);
            // Raised blacks scale the whole pixel by the gain of its brightest channel and so keep
            // its ratios. Lowered blacks map both extremes and spread the channels between them.
            if (blacks > 0 && hi > 1e-7f)
                out = scaled(out, hi1 / hi);
            else if (hi - lo > 1e-7f)
                for (float &v : out)
                    v = lo1 + (v - lo) / (hi - lo) * (hi1 - lo1);
            else
                out = {hi1, hi1, hi1};
            for (float &v : out)
                v = std::max(v, 0.0f);
        }
        const float yd = lum(out);
        const float top = maxOf(out);
        // yd and sat are taken once, before both loops. The luminance weights add up to 1, so
        // mixing around yd does not change the luminance and yd still holds in the second loop.
        // The first loop favours muted colours: tone2.z = 0.5 gives a factor of 1.1 at sat 0.8 and
        // 1.5 at sat 0.
        const float sat = top <= 1e-6f ? 0.0f : (top - minOf(out)) / top;
        for (float &v : out)
            v = yd + (v - yd) * std::max(1 + u.tone2.z * (1 - sat), 0.0f);
        for (float &v : out)
            v = yd + (v - yd) * std::max(1 + u.tone2.y, 0.0f);
        V3 result = apply(u.workingToOutput0, u.workingToOutput1, u.workingToOutput2, out);
        if (u.flags.y != 0)
            result = compressGamut(result);
        // Only negatives are cut. With gamut compression off, values above 1 are returned as they
        // are.
        for (float &v : result)
            v = std::max(v, 0.0f);
        return result;
    }

private:
    // Holds 0.18 fixed for any contrast c: there xc is 1 and 1 / (1 + 41 / 9) = 9 / 50 = 0.18.
    // Larger c steepens the curve around that point, and the result stays below 1 in exact
    // arithmetic.
    static float toneCurve(float x, float c)
    {
        const float xc = std::pow(std::max(x, 0.0f) / 0.18f, c);
        return xc / (xc + 41.0f / 9.0f);
    }

    V3 sigmoid(const V3 &rgb) const
    {
        V3 p;
        for (int c = 0; c < 3; ++c) {
            const float f = std::pow(u.mapper.z + std::max(rgb[std::size_t(c)], 0.0f), u.mapper.x);
            p[std::size_t(c)] = std::pow(f / (u.mapper.w + f), u.mapper.y);
        }
        const Sorted s = sortedOf(rgb);
        const float hi = rgb[s.iMax], mid = rgb[s.iMid], lo = rgb[s.iMin];
        const float pMax = p[s.iMax], pMid = p[s.iMid], pMin = p[s.iMin];
        const float chroma = hi - lo;
        const float ms = chroma == 0 ? 0 : (mid - lo) / chroma;
        const float naiveMid = pMin + (pMax - pMin) * ms;
        const float perChannel = pMin + pMid + pMax;
        const float naive = pMin + naiveMid + pMax;
        // 0 when the lowest channel is 0 and 1 when the two lower channels are equal. It decides
        // how far the sum of the three outputs follows the per-channel curve instead of the
        // hue-keeping one.
        const float blend = lo + mid == 0 ? 0 : 2 * lo / (lo + mid);
        const float target = blend * perChannel + (1 - blend) * naive;
        V3 o;
        if (naiveMid <= pMid) {
            // Solves for the middle channel so that it sits at ms between the extremes while the
            // three outputs add up to target. One extreme keeps its curve value and the other
            // takes up the difference. ms lies in 0 to 1, so neither divisor, 2 - ms here or 1 +
            // ms below, drops under 1.
            const float m = (ms * pMax + (1 - ms) * (target - pMax)) / (2 - ms);
            o[s.iMin] = target - pMax - m;
            o[s.iMid] = m;
            o[s.iMax] = pMax;
        } else {
            const float m = (pMin * (1 - ms) + ms * (target - pMin)) / (1 + ms);
            o[s.iMin] = pMin;
            o[s.iMid] = m;
            o[s.iMax] = target - pMin - m;
        }
        return o;
    }

    float spline(float x) const
    {
        const float x2 = x * x, x3 = x2 * x, x4 = x3 * x;
        if (x < u.spline3.x)
            return u.spline0.x + u.spline0.y * x + u.spline0.z * x2 + u.spline0.w * x3 + u.spline1.x * x4;
        if (x > u.spline3.y)
            return u.spline1.y + u.spline1.z * x + u.spline1.w * x2 + u.spline2.x * x3 + u.spline2.y * x4;
        return u.spline2.z + u.spline2.w * x;
    }

    V3 filmic(const V3 &rgb) const
    {
        float s3 = 0, s2 = 0;
        for (float v : rgb) {
            const float a = std::abs(v);
            s3 += a * a * a;
            s2 += a * a;
        }
        // Weights each channel by its square, so the norm leans to the brightest one and equals
        // the channel value for a positive grey. The curve runs on this norm alone and the ratios
        // are multiplied back in at the end.
        const float norm = std::max(s3 / std::max(s2, 1e-12f), std::exp2(-16.0f));
        V3 ratios = scaled(rgb, 1 / norm);
        const float least = minOf(ratios);
        if (least < 0)
            for (float &v : ratios)
                v -= least;
        const float x =
            std::clamp((std::log2(norm / u.mapper.x) - u.mapper.y) / u.mapper.z, std::exp2(-16.0f), 1.0f);
        const float y = std::clamp(spline(x), u.spline3.z, u.spline3.w);
        return scaled(ratios, std::pow(y, u.mapper.w));
    }

    static float pureCurve(float y)
    {
        y = std::max(y, 0.0f);
        // Unchanged up to 0.9, then an exponential approach to 1 that starts with slope 1, so the
        // join has no kink. An input of 1 gives about 0.963.
        return y <= 0.9f ? y : 0.9f + 0.1f * (1 - std::exp(-(y - 0.9f) / 0.1f));
    }

    static V3 pure(const V3 &rgb, float bleach)
    {
        const float y = std::max(lum(rgb), 0.0f);
        if (y <= 1e-9f)
            return {0, 0, 0};
        const V3 l = scaled(rgb, pureCurve(y) / y);
        const V3 per{pureCurve(rgb[0]), pureCurve(rgb[1]), pureCurve(rgb[2])};
        return mix3(l, per, bleach * sstep(0.9f, 1.4f, maxOf(rgb)));
    }

    // Reads the five rows as one run of 20 floats. Knots 0 to 18 are the matched curve and the
    // last float, spline3.w, is its input scale, so these rows mean something else here than in
    // sigmoid and filmic.
    float knot(int i) const
    {
        const float4 *rows[] = {&u.mapper, &u.spline0, &u.spline1, &u.spline2, &u.spline3};
        return comp(*rows[i / 4], i % 4);
    }

    float matchedCurve(float x) const
    {
        const float g = 18 * std::pow(std::max(x, 0.0f), 1 / 2.2f) / u.spline3.w;
        if (u.tone4.w > 0.5f) {
            int j = 18;
            for (int i = 1; i <= 17; ++i)
                if (knot(i) >= 0.78f) {
                    j = i;
                    break;
                }
            // Past the first knot at 0.78 or higher the stored curve gives way to a shoulder that
            // starts near the local slope and approaches 1. With y0 = 0.8 and s0 = 0.04, five
            // knots further on t is 0.2 and the value is 0.8 + 0.2 * 0.5 = 0.9.
            if (g > float(j)) {
                const float y0 = knot(j);
                const float s0 = std::clamp(knot(j) - knot(j - 1), 0.002f, 0.08f);
                const float room = 1 - y0;
                const float t = s0 * (g - float(j));
                return std::pow(y0 + room * t / (t + room), 2.2f);
            }
        }
        if (g >= 18)
            return std::pow(knot(18), 2.2f);
        const int i = int(std::floor(g));
        return std::pow(mixf(knot(i), knot(i + 1), g - float(i)), 2.2f);
    }

    V3 matched(const V3 &rgb) const
    {
        return hueKept(rgb, {matchedCurve(rgb[0]), matchedCurve(rgb[1]), matchedCurve(rgb[2])});
    }

    float bin(int level, int b, int part) const
    {
        // The hue bins form a ring, and adding 16 is needed because % keeps the sign: bin -1
        // becomes 15. For level 1, bin -1 and part 2 the index is 31 * 3 + 2 = 95, which is
        // hueFix[23].w.
        const int index = (16 * level + ((b % 16) + 16) % 16) * 3 + part;
        return comp(u.hueFix[std::size_t(index / 4)], index % 4);
    }

    float catmullRom(int level, float t, int part) const
    {
        const int i = int(std::floor(t));
        const float f = t - float(i);
        const float p0 = bin(level, i - 1, part), p1 = bin(level, i, part), p2 = bin(level, i + 1, part),
                    p3 = bin(level, i + 2, part);
        return p1 +
               0.5f * f * ((p2 - p0) + f * ((2 * p0 - 5 * p1 + 4 * p2 - p3) + f * (3 * (p1 - p2) + p3 - p0)));
    }

    float hue(float t, float c, int part) const
    {
        const float levels[4] = {0.02f, 0.07f, 0.13f, 0.20f};
        // Picks the pair of chroma levels around c. A chroma of 0.10 lies between 0.07 and 0.13,
        // so g is 0.5; outside the table the nearest level is used alone.
        const int l = c > 0.13f ? 2 : c > 0.07f ? 1 : 0;
        const float g = std::clamp((c - levels[l]) / (levels[l + 1] - levels[l]), 0.0f, 1.0f);
        return mixf(catmullRom(l, t, part), catmullRom(l + 1, t, part), g);
    }

    V3 cameraHues(const V3 &rgb) const
    {
        const V3 lab =
            labOfLMS(toLMS2020({std::max(rgb[0], 0.0f), std::max(rgb[1], 0.0f), std::max(rgb[2], 0.0f)}));
        const float c = std::hypot(lab[1], lab[2]);
        if (c < 1e-6f || lab[0] <= 0)
            return rgb;
        float h = std::atan2(lab[2], lab[1]);
        if (h < 0)
            h += 2 * std::numbers::pi_v<float>;
        const float t = 16 * h / (2 * std::numbers::pi_v<float>);
        // Hue is unstable near grey, so the shift and the lightness change fade in up to a chroma
        // of 0.035. The chroma gain needs no fade, as it multiplies a chroma that is itself small.
        const float fade = sstep(0, 0.035f, c);
        const float gain = std::max(hue(t, c, 0), 0.0f);
        const float shift = hue(t, c, 1) * fade;
        const float light = mixf(1, hue(t, c, 2), fade);
        const float h2 = h + shift;
        return fromLMS2020(lmsOfLab({lab[0] * light, c * gain * std::cos(h2), c * gain * std::sin(h2)}));
    }

    static V3 warmOranges(const V3 &rgb)
    {
        const V3 lab =
            labOfLMS(toLMS2020({std::max(rgb[0], 0.0f), std::max(rgb[1], 0.0f), std::max(rgb[2], 0.0f)}));
        const float c = std::hypot(lab[1], lab[2]);
        if (c < 0.00001f)
            return rgb;
        const float h = std::atan2(lab[2], lab[1]) * 180 / std::numbers::pi_v<float>;
        // Full strength lies between 52 and 82 degrees of hue and ends at 32 and 102; near-greys
        // and very light colours are left out. At full weight the hue turns back by 10 degrees and
        // chroma grows by 7 percent.
        const float w = sstep(32, 52, h) * (1 - sstep(82, 102, h)) * sstep(0.01f, 0.05f, c) *
                        (1 - sstep(0.8f, 0.95f, lab[0]));
        if (w <= 0)
            return rgb;
        const float h2 = (h - 10 * w) * std::numbers::pi_v<float> / 180;
        const float c2 = c * (1 + 0.07f * w);
        V3 o = fromLMS2020(lmsOfLab({lab[0], c2 * std::cos(h2), c2 * std::sin(h2)}));
        for (float &v : o)
            v = std::max(v, 0.0f);
        return o;
    }

    static V3 lampGlow(const V3 &mapped, const V3 &rgb)
    {
        // Measured on the scene light, not the mapped pixel: the blend starts at about 1.1 and is
        // complete near 25, where only the shoulder curve remains.
        const float far = sstep(0.14f, 4.64f, std::log2(std::max(maxOf(rgb), 1e-6f)));
        if (far <= 0)
            return mapped;
        const auto shoulder = [](float y) {
            y = std::max(y, 0.0f);
            return y <= 0.8f ? y : 0.8f + 0.2f * (y - 0.8f) / (y - 0.8f + 0.2f);
        };
        return mix3(mapped, {shoulder(rgb[0]), shoulder(rgb[1]), shoulder(rgb[2])}, far);
    }

    // The quadratic Bezier p0, p1, p2 at the parameter whose x is v.
    static float bezierY(float p0x, float p0y, float p1x, float p1y, float p2x, float p2y, float v)
    {
        const float A = p0x - 2 * p1x + p2x, B = 2 * (p1x - p0x), C = p0x - v;
        // With the control points evenly spaced in x the quadratic term vanishes, and dividing by
        // A would fail, so the linear equation is solved instead.
        float t =
            std::abs(A) < 1e-6f ? -C / B : (-B + std::sqrt(std::max(B * B - 4 * A * C, 0.0f))) / (2 * A);
        t = std::clamp(t, 0.0f, 1.0f);
        return (1 - t) * (1 - t) * p0y + 2 * (1 - t) * t * p1y + t * t * p2y;
    }

    static float contrast(float v, float c, float avg)
    {
        if (std::abs(c) < 0.01f)
            return v;
        v = std::clamp(v, 0.0f, 1.0f);
        const float p1x = avg - avg * (0.6f - c / 250), p1y = avg - avg * (0.6f + c / 250);
        const float p2x = avg + (1 - avg) * (0.6f - c / 250), p2y = avg + (1 - avg) * (0.6f + c / 250);
        // The two curves meet halfway between their handles, so they share a tangent there. The
        // ends stay fixed at 0 and 1.
        const float mx = (p1x + p2x) / 2, my = (p1y + p2y) / 2;
        return v <= mx ? bezierY(0, 0, p1x, p1y, mx, my, v) : bezierY(mx, my, p2x, p2y, 1, 1, v);
    }

    static float lightnessBezier(float ax, float ay, float bx, float by, float cx, float cy, float v)
    {
        const float A = ax - 2 * bx + cx, B = 2 * (bx - ax), C = ax - v;
        const float t = std::clamp(-2 * C / std::max(B + std::sqrt(std::max(B * B - 4 * A * C, 0.0f)), 1e-6f),
                                   0.0f, 1.0f);
        return (1 - t) * (1 - t) * ay + 2 * (1 - t) * t * by + t * t * cy;
    }

    static float lightness(float v, float br)
    {
        float tx, ty, sx, sy;
        if (br > 0) {
            tx = 0.1f, ty = 0.1f + br / 150, sx = 0.7f, sy = std::min(1.0f, 0.7f + br / 300);
        } else {
            tx = std::max(0.0f, 0.1f - br / 150), ty = 0.1f, sx = 0.7f - br / 300, sy = 0.7f;
        }
        const float mx = (tx + sx) / 2, my = (ty + sy) / 2;
        return v <= mx ? lightnessBezier(0, 0, tx, ty, mx, my, v) : lightnessBezier(mx, my, sx, sy, 1, 1, v);
    }

    static float toe(float x, float s, float P)
    {
        if (x <= 0)
            return 0;
        const float p = std::pow(x, 1 / 2.2f);
        const float a = std::abs(s);
        const float reach = s < 0 ? P * (1 + 0.5f * a) : P * (1 + 0.25f * a);
        if (p >= reach)
            return x;
        // The weight falls to zero with zero slope at reach, so the curve joins the untouched
        // tones above without a step.
        const float t = p / reach, w = (1 - t) * (1 - t);
        const float q =
            s < 0 ? p * (1 - a * w) - 0.07f * sstep(0.3f, 1, a) * w : p * (1 + 2.2f * a * w) + 0.035f * a * w;
        return std::pow(std::max(q, 0.0f), 2.2f);
    }

    // Runs from 0 to 1 with slope m1 at x = 1; baseU is the same curve turned half round, with
    // slope m1 at x = 0. m2 must not be 1, and the product under the root must not be negative.
    static float baseL(float x, float m1, float m2)
    {
        if (x <= 0)
            return 0;
        const float k = std::sqrt((m1 - 1) * (m1 - m2) / 2) / (1 - m2);
        const float l = (m1 - m2) / (1 - m2) + k;
        return m2 * x + (1 - m2) * (2 - std::pow(x, k)) * std::pow(x, l);
    }
    static float baseU(float x, float m1, float m2) { return 1 - baseL(1 - x, m1, m2); }
    static float upper(float x, float m, float hr)
    {
        if (hr > 1)
            return baseU(x, m, 2 * (hr - 1) / m);
        const float x1 = (1 - hr) / m, x2 = x1 + hr;
        if (x >= x2)
            return 1;
        if (x < x1)
            return x * m;
        return (1 - hr) + hr * baseU((x - x1) / hr, m, 0);
    }
    static float lower(float x, float m, float sr) { return 1 - upper(1 - x, m, sr); }
    static float lower2(float x, float m, float sr)
    {
        const float x1 = sr / 1.5f + 0.00001f;
        if (x > x1 || sr < 0.001f)
            return 1 - (1 - x) * m;
        const float y1 = 1 - (1 - x1) * m, q = 1 - x / x1;
        return y1 + m * (x - x1) - (1 - m) * q * q * q * q;
    }
    static float baseCurve(float x, float b, float sr)
    {
        if (b == 0)
            return x;
        if (b < 0) {
            const float m = 0.5f, slope = 1 + b, y = -b + m * slope;
            return x > m ? y + (x - m) * slope : y * lower2(x / m, slope * m / y, 2 - sr);
        }
        // For b = 0.2 the slope is 1.25 and the toe ends at m = 0.4, y = 0.25; the line from there
        // reaches 1 at x = 1. b must stay below 1.
        const float slope = 1 / (1 - b), m = b + 0.25f * (1 - b), y = (m - b) * slope;
        return x <= m ? lower(x / m, slope * m / y, sr) * y : y + (x - m) * slope;
    }

    bool inGamut(float L, float ha, float hb, float chroma) const
    {
        const V3 rgb = apply(u.gamutLMSToRGB0, u.gamutLMSToRGB1, u.gamutLMSToRGB2,
                             lmsOfLab({L, ha * chroma, hb * chroma}));
        for (float v : rgb)
            if (v < -0.000001f || v > 1 + std::exp2(-20.0f))
                return false;
        return true;
    }

    V3 compressGamut(const V3 &rgb) const
    {
        const V3 lab = labOfLMS(apply(u.gamutRGBToLMS0, u.gamutRGBToLMS1, u.gamutRGBToLMS2, rgb));
        const float L = lab[0];
        if (L <= 0)
            return {0, 0, 0};
        const float C = std::hypot(lab[1], lab[2]);
        if (C <= 0.0000001f)
            return {std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f),
                    std::clamp(rgb[2], 0.0f, 1.0f)};
        const float ha = lab[1] / C, hb = lab[2] / C, lb = std::min(L, 1.0f);
        float lo = 0, hi = 1;
        // Halves the interval 20 times at fixed hue and lightness. lo moves only to chromas that
        // passed the test, so cMax errs to the inside.
        for (int i = 0; i < 20; ++i) {
            const float mid = (lo + hi) / 2;
            (inGamut(lb, ha, hb, mid) ? lo : hi) = mid;
        }
        const float cMax = lo;
        const float d = C / std::max(cMax, 1e-9f);
        float dc = d;
        const float th = u.gamut.x, limit = u.gamut.y, power = u.gamut.z;
        if (!(d <= th || limit <= th)) {
            const float s = limit - th, n = (d - th) / s;
            // Chroma up to th is kept and anything beyond approaches limit, both as multiples of
            // cMax. With th 0.8, limit 1 and power 1, d = 1 becomes 0.8 + 0.2 * 0.5 = 0.9.
            dc = th + s * n / std::pow(1 + std::pow(n, power), 1 / power);
        }
        if (dc >= d && L <= 1)
            return rgb;
        return apply(u.gamutLMSToRGB0, u.gamutLMSToRGB1, u.gamutLMSToRGB2,
                     lmsOfLab({lb, ha * dc * cMax, hb * dc * cMax}));
    }

    // Held by reference, so the uniforms must outlive the Print.
    const DigitalUniforms &u;
};

} // namespace digitalref
