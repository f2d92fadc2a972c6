// The print tone kernels (basic tone, presence, curves) on the device against
// CPU references written here from their definitions, and their worked numbers.
#include "GraphHarness.h"
#include "film/FilmSetup.h"
#include "platform/ComputeDevice.h"
#include "shaders/blocks/FinishBlocks.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

using Vec3 = std::array<float, 3>;

using BasicBlock = Basic; // the film setup's record

// Reads the sixteen floats of a test row as the block: indices 0-3 are a, 4-7 b, 8-11 c and 12-15
// d, so index 12 is d.x. The copy takes sizeof block bytes whatever the vector's length, so a row
// must not be shorter than that.
BasicBlock basicFrom(const QVector<float> &v)
{
    static_assert(std::is_trivially_copyable_v<BasicBlock>);
    BasicBlock block;
    std::memcpy(static_cast<void *>(&block), v.constData(), sizeof block);
    return block;
}

// ---- CPU reference of the basic tone, step by step --------------------------------

float sstep(float e0, float e1, float x)
{
    // Smoothstep: 0 up to e0, 1 from e1 on, and 0.5 halfway, where t = 0.5 gives 0.25 * 2. The
    // edges must differ, or this divides by zero.
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
float mixf(float a, float b, float t)
{
    return a + (b - a) * t;
}
float luma709(const Vec3 &c)
{
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}
// Brightness on a 2.2 gamma scale: linear 0.18 is seen as about 0.459, and anything brighter than
// 1 as 1. To move a seen value s to s2, callers scale linear light by (s2 / s)^2.2.
float seen(const Vec3 &c)
{
    return std::pow(std::clamp(luma709(c), 0.0f, 1.0f), 1 / 2.2f);
}
float srgbDecode(float v)
{
    // Negative input takes the linear branch, so pow() doesn't get a negative base.
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}
void scale(Vec3 &c, float k)
{
    for (float &v : c)
        v *= k;
}

// Height at x = v of the quadratic Bezier with control points a, b and c. It solves A t^2 + B t +
// C = 0 for t, then evaluates y at that t.
float bezier(float ax, float ay, float bx, float by, float cx, float cy, float v)
{
    const float A = ax - 2 * bx + cx, B = 2 * (bx - ax), C = ax - v;
    // This form of the root has no division by A, so it still works when the x positions are
    // evenly spaced and A is 0; it then reduces to -C / B. The floors keep rounding from giving a
    // negative root or a zero divisor.
    const float t = std::clamp(-2 * C / std::max(B + std::sqrt(std::max(B * B - 4 * A * C, 0.0f)), 0.000001f),
                               0.0f, 1.0f);
    return (1 - t) * (1 - t) * ay + 2 * (1 - t) * t * by + t * t * cy;
}

// Two Bezier pieces from (0, 0) to (1, 1), for v in 0..1 and br in -100..100. They meet at the
// midpoint between the handles t and s, which lies on the line through both, so the slope doesn't
// jump there. For br = 100 the handles are (0.1, 0.767) and (0.7, 1) and the joint is (0.4,
// 0.883); v = 0.1 then solves to t = 0.366 and returns 0.474.
float lightnessCurve(float v, float br)
{
    float tx, ty, sx, sy;
    if (br > 0) {
        tx = 0.1f, ty = 0.1f + br / 150, sx = 0.7f, sy = std::min(1.0f, 0.7f + br / 300);
    } else {
        // Darkening moves the handles to the right instead of down. At br = -100 the upper one
        // sits at x = 1.033, past the end point, so v = 1 is met at t = 0.6 and white comes out at
        // 0.76.
        tx = std::max(0.0f, 0.1f - br / 150), ty = 0.1f, sx = 0.7f - br / 300, sy = 0.7f;
    }
    const float mx = (tx + sx) / 2, my = (ty + sy) / 2;
    return v > mx ? bezier(mx, my, sx, sy, 1, 1, v) : bezier(0, 0, tx, ty, mx, my, v);
}

// Curve from (0, 0) to (1, 1) that arrives at 1 with slope m1. At x = 1 the power term's slope is
// l - k = (m1 - m2) / (1 - m2), and adding the straight part m2 * x makes it m1. With m1 > 1 it
// leaves 0 with slope m2. It needs m2 < 1 and a product under the root that isn't negative.
float baseL(float x, float m1, float m2)
{
    if (x <= 0)
        return 0;
    const float k = std::sqrt((m1 - 1) * (m1 - m2) * 0.5f) / (1 - m2);
    const float l = (m1 - m2) / (1 - m2) + k;
    return m2 * x + (1 - m2) * (2 - std::pow(x, k)) * std::pow(x, l);
}
// The same curve turned by half a turn: it starts with slope m1 and ends at 1 with slope m2.
float baseU(float x, float m1, float m2)
{
    return 1 - baseL(1 - x, m1, m2);
}
// Shoulder that starts from 0 with slope m and ends at 1. For hr up to 1 it is a straight line up
// to x1, a bend of width hr, then flat. With m = 2 and hr = 0.75 the line ends at (0.125, 0.25)
// and the curve is flat from 0.875.
float upper(float x, float m, float hr)
{
    if (hr > 1)
        return baseU(x, m, 2 * (hr - 1) / m);
    const float x1 = (1 - hr) / m, x2 = x1 + hr;
    if (x >= x2)
        return 1;
    if (x < x1)
        return x * m;
    // The bend begins with slope m, as the line ended, so the joint is smooth. hr = 0 doesn't
    // reach this division, because x1 and x2 coincide and one of the returns above has been taken.
    return (1 - hr) + hr * baseU((x - x1) / hr, m, 0);
}
// The shoulder turned by half a turn: a toe that reaches (1, 1) with slope m.
float lower(float x, float m, float sr)
{
    return 1 - upper(1 - x, m, sr);
}
float lower2(float x, float m, float sr)
{
    const float x1 = sr / 1.5f + 0.00001f;
    if (x > x1 || sr < 0.001f)
        return 1 - (1 - x) * m;
    const float y1 = 1 - (1 - x1) * m, q = 1 - x / x1;
    return y1 + m * (x - x1) - (1 - m) * q * q * q * q;
}
// Tone curve in two parts: a straight line that passes through (1, 1), and a toe below the joint
// at x = m. Handing the toe the slope slope * m / y makes both parts equally steep at the joint. b
// must stay below 1.
float baseCurve(float x, float b, float sr)
{
    if (b == 0)
        return x;
    if (b < 0) {
        // For b = -0.12 the slope is 0.88 and the joint (0.5, 0.56); the line then reaches 0.56 +
        // 0.5 * 0.88 = 1 at white.
        const float m = 0.5f, slope = 1 + b, y = -b + m * slope;
        return x > m ? y + (x - m) * slope : y * lower2(x / m, slope * m / y, 2 - sr);
    }
    // Here y works out at 0.25 for any b. For b = 0.1 the slope is 1.111 and the joint (0.325,
    // 0.25); with sr = 0.75 the toe is flat, so inputs up to 0.025 become 0.
    const float slope = 1 / (1 - b), m = b + 0.25f * (1 - b), y = (m - b) * slope;
    return x <= m ? lower(x / m, slope * m / y, sr) * y : y + (x - m) * slope;
}

// The steps run in a fixed order and each one reads the colour the step before left, so moving one
// changes the result whenever two are active. An amount of exactly zero skips its step, and what
// remains for a zero block is the removal of negative channels.
Vec3 basicReference(Vec3 rgb, const BasicBlock &k)
{
    for (float &v : rgb)
        v = std::max(v, 0.0f);
    if (k.d.x != 0) {
        // The exponent is chosen so that 0.46 lands on the target: the divisor is ln 0.46, so
        // 0.46^gam = target. For d.x = 2 the target is 0.46 * 2^(2 / 2.2) = 0.864.
        const float target = std::clamp(0.46f * std::exp2(k.d.x / 2.2f), 0.06f, 0.9f);
        const float gam = std::log(target) / -0.77652878f;
        const float hi = std::max({rgb[0], rgb[1], rgb[2]}), lo = std::min({rgb[0], rgb[1], rgb[2]});
        // The curve is applied to the largest and smallest channel only, and the middle one keeps
        // its relative place between them. A maximum above 1 stays as it is. Greys have no spread
        // to divide by and take hi2 directly.
        const float hi2 = hi > 1 ? hi : std::pow(std::clamp(hi, 0.0f, 1.0f), gam);
        const float lo2 = std::pow(std::clamp(lo, 0.0f, 1.0f), gam);
        for (float &v : rgb)
            v = hi - lo > 0.0000001f ? std::max(lo2 + (v - lo) * (hi2 - lo2) / (hi - lo), 0.0f) : hi2;
    }
    if (k.c.x != 0) {
        // These luma weights differ from those of luma709(). The curve's output becomes one common
        // gain, which keeps the ratios between channels; near black it is skipped because it
        // divides by Yb.
        const float Yb = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2];
        if (Yb > 0.000001f)
            scale(rgb, std::max(baseCurve(Yb, k.c.x, 0.75f), 0.0f) / Yb);
    }
    if (k.a.x != 0) {
        const float s = seen(rgb);
        if (s > 0.00001f) {
            // Power curves on either side of seen 0.46, the upper one mirrored from white with
            // 0.54 = 1 - 0.46. Both give 0.46 at the pivot with slope g, so they join smoothly,
            // and seen 0 and 1 stay put.
            const float g = std::exp2(0.7f * k.a.x);
            const float s2 = s < 0.46f ? 0.46f * std::pow(s / 0.46f, g)
                                       : 1 - 0.54f * std::pow(std::max(1 - s, 0.0f) / 0.54f, g);
            scale(rgb, std::pow(s2 / s, 2.2f));
        }
    }
    // Works on each channel by itself in sRGB encoding, and the clamp cuts channels above 1 before
    // the curve.
    if (k.a.y != 0)
        for (float &v : rgb)
            v = srgbDecode(lightnessCurve(srgbEncode(std::clamp(v, 0.0f, 1.0f)), k.a.y));
    if (k.a.z != 0) {
        // c.y moves and widens the window, and c.z shifts its edges, the lower one twice as far as
        // the upper. For c.y = 0.6 and c.z = 0.8 the gain sets in at seen 0.042 and is full from
        // 0.797.
        const float kk = std::clamp(k.c.y, 0.0f, 1.0f), hr = (k.c.z - 0.5f) * 0.5f;
        const float w = sstep(mixf(0.3f, 0.12f, kk) - hr, mixf(0.8f, 0.92f, kk) - 0.5f * hr, seen(rgb));
        // With a.z = -0.7, kk = 0.6 and d.z = 0.5 the full change is -0.7 * 0.72 * 1.78 * 1.5 =
        // -1.35 stops.
        scale(rgb, std::exp2(k.a.z * 0.72f * (1 + 1.3f * kk) * (1 + std::clamp(k.d.z, 0.0f, 1.0f)) * w));
    }
    if (k.d.y != 0) {
        const float Yh = std::max(luma709(rgb), 0.0f);
        const float ph = std::pow(std::clamp(Yh, 0.0f, 1.0f), 1 / 2.2f);
        if (ph > 0.4f && ph < 1 && Yh > 0.000001f) {
            // Seen 0.4 to 1 is stretched to t in 0..1. The added term is zero at t = 0, 0.5 and 1,
            // so both ends join the untouched range. A positive amount lowers the half below 0.5
            // and raises the one above: d.y = 0.6 gives kk = 4.5 and takes t = 0.25 to about
            // 0.171.
            const float t = (ph - 0.4f) / 0.6f;
            const float kk = k.d.y > 0 ? k.d.y * 7.5f : k.d.y * 7;
            const float t1 = t + kk * t * t * (1 - t) * (1 - t) * (2 * t - 1);
            scale(rgb, std::pow((0.4f + 0.6f * std::clamp(t1, 0.0f, 1.0f)) / ph, 2.2f));
        }
    }
    if (k.a.w != 0) {
        // The gain is weighted twice: it fades out towards the upper edge, and the ramp over seen
        // 0 to 0.05 keeps it off black. For c.w = 0.3 the fade runs from 0.064 to 0.43.
        const float s = seen(rgb), sr = (k.c.w - 0.5f) * 0.6f;
        scale(rgb, std::exp2(k.a.w * (1 - sstep(0.1f + 0.3f * sr, 0.55f + sr, s)) * sstep(0, 0.05f, s)));
    }
    if (k.b.x != 0) {
        // b.y slides the window through three settings: 0.7 to 1 at b.y = 0, 0.3 to 0.95 at 0.5,
        // and 0.02 to 0.75 at 1.
        const float s = seen(rgb), t = 2 * std::clamp(k.b.y, 0.0f, 1.0f);
        const float lo = t <= 1 ? mixf(0.7f, 0.3f, t) : mixf(0.3f, 0.02f, t - 1);
        const float hi = t <= 1 ? mixf(1, 0.95f, t) : mixf(0.95f, 0.75f, t - 1);
        // A narrow window rises steeply, so it is allowed fewer stops: b.y = 0 gives about 0.6,
        // while b.y = 0.5 would give 1.76 and is held at 1.4.
        const float stops = std::min(1.4f, 0.8f / (0.315f * (1.5f / (hi - lo)) * 0.5f * (lo + hi)));
        scale(rgb, std::exp2(k.b.x * stops * sstep(lo, hi, s)));
    }
    if (k.b.z != 0) {
        Vec3 moved;
        for (int i = 0; i < 3; ++i) {
            if (k.b.z < 0) {
                // Dividing by 1 - bp puts white back at 1 after the subtraction. At b.z = -1, bp
                // is 0.015, so 0.015 becomes 0 and 1 stays 1.
                const float bp = -k.b.z * 0.015f;
                moved[i] = std::max(rgb[i] - bp, 0.0f) / (1 - bp);
            } else {
                const float lift = k.b.z * 0.012f;
                moved[i] = rgb[i] * (1 - lift) + lift;
            }
        }
        // b.w = 0.5 gives reach 1 and leaves the moved colour as it is. The seen value is taken
        // from the colour before the move.
        const float reach = 2 * std::clamp(k.b.w, 0.0f, 1.0f), s = seen(rgb);
        if (reach < 1) {
            // A short reach blends brighter pixels back to their old value: b.w = 0.2 gives reach
            // 0.4, and from seen 0.79 up nothing changes. As reach nears 1 the lower edge nears 1,
            // so w tends to 1 and the two settings meet without a jump.
            const float w = 1 - sstep(mixf(0.05f, 1, reach), mixf(0.25f, 1.6f, reach), s);
            for (int i = 0; i < 3; ++i)
                moved[i] = mixf(rgb[i], moved[i], w);
        } else if (reach > 1) {
            scale(moved, std::exp2(k.b.z * 0.8f * (reach - 1) *
                                   (1 - sstep(mixf(0.35f, 0.5f, reach - 1), mixf(0.95f, 1, reach - 1), s))));
        }
        rgb = moved;
    }
    for (float &v : rgb)
        v = std::max(v, 0.0f);
    return rgb;
}

// ---- CPU reference of presence ----------------------------------------------------

// Oklab's published matrices for linear sRGB.
const float kToLMS[3][3] = {{0.4122214708f, 0.5363325363f, 0.0514459929f},
                            {0.2119034982f, 0.6806995451f, 0.1073969566f},
                            {0.0883024619f, 0.2817188376f, 0.6299787005f}};
// Must stay the inverse of kToLMS: presenceReference() takes a colour to Oklab and back, and a
// mismatch would shift colours even at an unchanged chroma.
const float kToRGB[3][3] = {{4.0767416621f, -3.3077115913f, 0.2309699292f},
                            {-1.2684380046f, 2.6097574011f, -0.3413193965f},
                            {-0.0041960863f, -0.7034186147f, 1.7076147010f}};

Vec3 times(const float m[3][3], const Vec3 &v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Vec3 oklab(const Vec3 &rgb)
{
    const Vec3 lms = times(kToLMS, rgb);
    Vec3 q;
    // cbrt() also accepts negative input, where pow() with a third would give NaN.
    for (int i = 0; i < 3; ++i)
        q[i] = std::cbrt(lms[i]);
    return {0.2104542553f * q[0] + 0.7936177850f * q[1] - 0.0040720468f * q[2],
            1.9779984951f * q[0] - 2.4285922050f * q[1] + 0.4505937099f * q[2],
            0.0259040371f * q[0] + 0.7827717662f * q[1] - 0.8086757660f * q[2]};
}

// Clips nothing, so a chroma too large for the given lightness shows up as channels below 0 or
// above the ceiling. The gamut search in presenceReference() relies on that.
Vec3 fromOklab(const Vec3 &lab)
{
    const Vec3 q{lab[0] + 0.3963377774f * lab[1] + 0.2158037573f * lab[2],
                 lab[0] - 0.1055613458f * lab[1] - 0.0638541728f * lab[2],
                 lab[0] - 0.0894841775f * lab[1] - 1.2914855480f * lab[2]};
    return times(kToRGB, {q[0] * q[0] * q[0], q[1] * q[1] * q[1], q[2] * q[2] * q[2]});
}

// Changes only the Oklab chroma: lightness L and the hue direction (ha, hb) are fixed at the start
// and reused for the result. It first finds the largest chroma that fits, then scales the pixel's
// own chroma according to how close it already is to that limit.
Vec3 presenceReference(Vec3 rgb, float vibrance, float saturation)
{
    for (float &v : rgb)
        v = std::max(v, 0.0f);
    const Vec3 lab = oklab(rgb);
    const float L = lab[0], chroma = std::hypot(lab[1], lab[2]);
    // Black and greys have no usable hue, and the division by chroma below would blow up rounding
    // noise.
    if (L <= 0.00001f || chroma <= 0.000001f)
        return rgb;
    const float ha = lab[1] / chroma, hb = lab[2] / chroma;
    // The ceiling rises with the brightest channel, so a pixel already above 1 still counts as
    // inside.
    const float top = std::max({1.0f, rgb[0], rgb[1], rgb[2]});
    auto inside = [&](float c) {
        const Vec3 x = fromOklab({L, ha * c, hb * c});
        return std::all_of(x.begin(), x.end(),
                           [&](float v) { return v >= -0.000001f && v <= top + 0.000001f; });
    };
    // Bisection for the gamut edge: lo moves only to chromas that fit, hi only to ones that don't.
    // Sixteen halvings of 0.6 leave a gap of about 0.00001.
    float lo = 0, hi = 0.6f;
    for (int i = 0; i < 16; ++i) {
        const float mid = 0.5f * (lo + hi);
        (inside(mid) ? lo : hi) = mid;
    }
    // Taking the larger of the two keeps r at 1 or below even when the search stops just short of
    // the pixel's own chroma.
    const float cMax = std::max(lo, chroma), r = chroma / cMax;
    float factor;
    if (vibrance > 0) {
        // The boost fades with (1 - r)^2, so colours near the gamut edge gain least. Hue angles
        // within 18 degrees of 55 get 40% of it, and those more than 40 degrees away get all.
        // Vibrance 1 at r = 0.5 gives factor 1.35, or 1.14 at 55 degrees.
        const float angle = std::atan2(lab[2], lab[1]) * 180 / float(M_PI);
        const float skin = 1 - sstep(18, 40, std::abs(angle - 55));
        factor = 1 + vibrance * 1.4f * (1 - r) * (1 - r) * (1 - 0.6f * skin);
    } else {
        // Lowering acts hardest on strong colours: the weight is 0.35 near grey and 1 at the edge.
        // Vibrance -1.2 would give -0.2 at r = 1, hence the floor at 0.
        factor = std::max(1 + vibrance * (0.35f + 0.65f * r), 0.0f);
    }
    factor *= std::max(1 + saturation, 0.0f);
    const float wanted = chroma * factor;
    // Unchanged up to the knee, then bent towards 1 without passing it: with knee 0.8, an input of
    // 1 gives 0.8 + 0.2 * tanh(1) = 0.952.
    auto ease = [](float x, float knee) {
        return x <= knee ? x : knee + (1 - knee) * std::tanh((x - knee) / (1 - knee));
    };
    // Only increases are eased. Since easing alone could pull a colour near the edge below where
    // it began, the original chroma is the lower bound.
    const float c = wanted > chroma ? std::max(ease(wanted / cMax, 0.8f) * cMax, chroma) : wanted;
    Vec3 out = fromOklab({L, ha * c, hb * c});
    for (float &v : out)
        v = std::max(v, 0.0f);
    return out;
}

PresenceBlock presenceBlock(float vibrance, float saturation)
{
    PresenceBlock block;
    block.amounts = {vibrance, saturation, 0, 0};
    // The block takes the matrices by column, while the arrays above are written by row, so column
    // c goes into vector c with a zero in its fourth place.
    float4 *to[3] = {&block.rgbToLMS0, &block.rgbToLMS1, &block.rgbToLMS2};
    float4 *back[3] = {&block.lmsToRGB0, &block.lmsToRGB1, &block.lmsToRGB2};
    for (int c = 0; c < 3; ++c) {
        *to[c] = {kToLMS[0][c], kToLMS[1][c], kToLMS[2][c], 0};
        *back[c] = {kToRGB[0][c], kToRGB[1][c], kToRGB[2][c], 0};
    }
    return block;
}

// ---- CPU reference of the curves --------------------------------------------------

float toneEncodeAs(int mode, float v)
{
    // The mode 2 exponents here and in decodeAs() are reciprocals, so the pair round-trips; change
    // them together. pow() needs v >= 0, which the callers see to first.
    return mode == 2 ? std::pow(v, 0.55531454f) : srgbEncode(v);
}
float decodeAs(int mode, float v)
{
    return mode == 2 ? std::pow(v, 1.80078125f) : srgbDecode(v);
}

// The table holds the curves one after another with n entries each: 0 to 2 for the channels, and 3
// for luma, which is read only when luma is set.
Vec3 curvesReference(Vec3 rgb, const std::vector<float> &table, int mode, int n, bool luma)
{
    auto lookup = [&](int curve, float e) {
        const float x = e * float(n - 1);
        // The cap at n - 2 keeps the pair inside its own curve: for e = 1 and n = 4096, x is 4095
        // and i is 4094, and the fraction 1 picks the last entry.
        const int i = std::min(int(std::floor(x)), n - 2);
        const float a = table[std::size_t(curve * n + i)], b = table[std::size_t(curve * n + i + 1)];
        return a + (b - a) * (x - float(i));
    };
    for (int c = 0; c < 3; ++c)
        rgb[c] =
            decodeAs(mode, lookup(c, std::clamp(toneEncodeAs(mode, std::max(rgb[c], 0.0f)), 0.0f, 1.0f)));
    if (!luma)
        return rgb;
    Vec3 clipped = rgb;
    for (float &v : clipped)
        v = std::max(v, 0.0f);
    const float Y = luma709(clipped);
    const float Y2 = decodeAs(mode, lookup(3, std::clamp(toneEncodeAs(mode, Y), 0.0f, 1.0f)));
    // Black has no ratio to scale by, so it becomes a grey of Y2; otherwise a luma curve that
    // lifts black would have no effect there.
    Vec3 scaled = Y > 0.000001f ? rgb : Vec3{Y2, Y2, Y2};
    if (Y > 0.000001f)
        scale(scaled, Y2 / Y);
    const float top = std::max({scaled[0], scaled[1], scaled[2]});
    if (top > 1) {
        // Dividing by top brings the largest channel to 1 but lowers the luma to Y2 / top, and
        // mixing in white by t restores it. For Y2 = 0.6 and top = 1.5 the luma drops to 0.4, t is
        // 0.2 / 0.6 = 0.333, and 0.4 + 0.6 * 0.333 is 0.6 again.
        const float t = std::clamp((Y2 - Y2 / top) / std::max(1 - Y2 / top, 0.000001f), 0.0f, 1.0f);
        for (float &v : scaled)
            v = mixf(v / top, 1, t);
    }
    return scaled;
}

// ---- Pictures and comparison ------------------------------------------------------

// A small picture of varied colours, a few negative channels and some above 1.
std::vector<float> testPicture(QSize size)
{
    std::vector<float> pixels(std::size_t(size.width() * size.height() * 4));
    // The fixed start value gives the same sequence on each call, so the tests share one picture.
    quint32 state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float's precision exactly, so the result stays below 1.
        return float(state >> 8) / float(1 << 24);
    };
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // Squaring crowds the levels towards the dark end; the brightest channels can come close
        // to 1.3 * 1.3 = 1.69.
        const float level = std::pow(next(), 2.0f) * 1.3f;
        for (int c = 0; c < 3; ++c)
            pixels[i + std::size_t(c)] = level * (0.4f + 0.9f * next()) - (next() < 0.03f ? 0.1f : 0.0f);
        pixels[i + 3] = 0.25f + 0.5f * next(); // kept by every kernel
    }
    // presenceKeepsGreysAndRemovesColour() depends on these being the first two pixels.
    pixels[0] = pixels[1] = pixels[2] = 0.18f; // a grey
    pixels[4] = pixels[5] = pixels[6] = 0.0f;  // black
    return pixels;
}

// A half-float texture can't hold the picture's full precision. Rounding beforehand lets the
// reference start from the same values as the kernel, and alpha can be expected back unchanged.
std::vector<float> roundedToHalf(std::vector<float> pixels)
{
    for (float &v : pixels)
        v = float(qfloat16(v));
    return pixels;
}

// Compares every channel of every pixel; alpha must come through unchanged.
void compareWithReference(const std::vector<float> &input, const std::vector<float> &out,
                          const std::function<Vec3(Vec3)> &reference, float tolerance)
{
    // The indexing below needs equal sizes. A failing check returns from this helper only, so the
    // calling test still runs on to its next statement.
    QCOMPARE(out.size(), input.size());
    for (std::size_t i = 0; i < input.size(); i += 4) {
        const Vec3 want = reference({input[i], input[i + 1], input[i + 2]});
        for (int c = 0; c < 3; ++c) {
            // The tolerance is absolute for expected values up to 1 and relative above. The
            // comparison is written as a negated <= so that a NaN from the device fails too.
            const float got = out[i + std::size_t(c)];
            if (!(std::abs(got - want[c]) <= tolerance * std::max(1.0f, std::abs(want[c]))))
                QFAIL(qPrintable(QStringLiteral("pixel %1 channel %2: %3, expected %4 (input %5 %6 %7)")
                                     .arg(i / 4)
                                     .arg(c)
                                     .arg(got)
                                     .arg(want[c])
                                     .arg(input[i])
                                     .arg(input[i + 1])
                                     .arg(input[i + 2])));
        }
        QCOMPARE(out[i + 3], input[i + 3]);
    }
}

const QSize kPicture(23, 19); // ragged against the 16 x 16 groups

} // namespace

class ToneKernelsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { rhi.reset(); }
    // Qt Test calls this before each test function and again for each data row.
    void init() { failOnHazardWarnings(); }
    void basicMatchesReference_data();
    void basicMatchesReference();
    void basicWorkedNumbers_data();
    void basicWorkedNumbers();
    void presenceMatchesReference_data();
    void presenceMatchesReference();
    void presenceKeepsGreysAndRemovesColour();
    void curvesMatchReference_data();
    void curvesMatchReference();

private:
    // Runs an in-place kernel over the picture stored in that format.
    std::vector<float> runInPlace(const char *kernel, const std::vector<float> &pixels, QSize size,
                                  compute::PixelFormat format, const void *block, std::size_t blockBytes,
                                  const std::vector<float> *table = nullptr);

    compute::RhiPtr rhi;
};

void ToneKernelsTest::initTestCase()
{
    compute::prepare();
    rhi = compute::requireComputeRhi();
}

// Runs one kernel on a fresh graph and returns the picture it wrote over its own input. The
// uniforms follow the last resource: binding 1 without a table, binding 2 when the table takes 1.
std::vector<float> ToneKernelsTest::runInPlace(const char *kernel, const std::vector<float> &pixels,
                                               QSize size, compute::PixelFormat format, const void *block,
                                               std::size_t blockBytes, const std::vector<float> *table)
{
    GraphHarness graph(rhi.get());
    graph.size = size;
    graph.reset();
    compute::Image *print = graph.picture(pixels, size, true, format);
    // Kept in a local because dispatch() receives a pointer into it.
    const QByteArray name = compute::kernelFor(kernel, format);
    if (table) {
        compute::Buffer *values = graph.buffer(table->data(), table->size() * sizeof(float));
        graph.dispatch(name.constData(), {graph.image(0, print), compute::bufferLoad(1, values),
                                          graph.ubuf(2, graph.uniforms(block, blockBytes))});
    } else {
        graph.dispatch(name.constData(),
                       {graph.image(0, print), graph.ubuf(1, graph.uniforms(block, blockBytes))});
    }
    return graph.runAndRead(print);
}

void ToneKernelsTest::basicMatchesReference_data()
{
    QTest::addColumn<QVector<float>>("block"); // a, b, c, d
    // Indices 5 and 7, b.y and b.w, rest at 0.5, and zeros elsewhere switch the steps off. Most
    // rows turn on one step with its shaping values, so a failure names the step; the last turns
    // on all of them and so checks their order as well.
    const float none = 0;
    QTest::newRow("zero block") << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("wide exposure") << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 1.3f, 0, 0, 0};
    QTest::newRow("deepness up") << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.1f, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("deepness down") << QVector<float>{0,      0, 0, 0, 0, 0.5f, 0, 0.5f,
                                                     -0.12f, 0, 0, 0, 0, 0,    0, 0};
    QTest::newRow("contrast") << QVector<float>{0.6f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("lightness") << QVector<float>{0, -40, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("highlights") << QVector<float>{0, 0,    -0.7f, 0, 0, 0.5f, 0,    0.5f,
                                                  0, 0.6f, 0.8f,  0, 0, 0,    0.5f, 0};
    QTest::newRow("deepen highlights")
        << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0.6f, 0, 0};
    QTest::newRow("shadows") << QVector<float>{0, 0, 0, 0.8f, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0.3f, 0, 0, 0, 0};
    QTest::newRow("whites, wide range")
        << QVector<float>{0, 0, 0, 0, 0.7f, 0.9f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("blacks, short reach")
        << QVector<float>{0, 0, 0, 0, 0, 0.5f, -0.8f, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("blacks, long reach")
        << QVector<float>{0, 0, 0, 0, 0, 0.5f, 0.6f, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("everything") << QVector<float>{0.3f,  25,   0.4f, -0.3f, -0.4f, 0.2f,  0.5f, 0.7f,
                                                  0.05f, 0.3f, 0.4f, 0.6f,  -0.6f, -0.3f, 0.2f, none};
}

void ToneKernelsTest::basicMatchesReference()
{
    QFETCH(QVector<float>, block);
    const BasicBlock k = basicFrom(block);
    const std::vector<float> input = testPicture(kPicture);
    const auto reference = [&](Vec3 c) { return basicReference(c, k); };
    compareWithReference(
        input, runInPlace("apply_basic", input, kPicture, compute::PixelFormat::RGBA32F, &k, sizeof k),
        reference, 3e-4f);
    // The RGBA16F build on a half-float picture: half precision out.
    const std::vector<float> halves = roundedToHalf(input);
    // Storing a half rounds by up to about 0.0005 of the value, more than the 3e-4 allowed above,
    // hence the wider tolerance.
    compareWithReference(
        halves, runInPlace("apply_basic", halves, kPicture, compute::PixelFormat::RGBA16F, &k, sizeof k),
        reference, 2e-3f);
}

void ToneKernelsTest::basicWorkedNumbers_data()
{
    QTest::addColumn<QVector<float>>("block");
    QTest::addColumn<float>("grey");
    QTest::addColumn<float>("expected");
    QTest::addColumn<float>("tolerance");
    // Builds a neutral block with one value changed, or two when index2 isn't negative.
    auto with = [](int index, float value, int index2 = -1, float value2 = 0) {
        QVector<float> v{0, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
        v[index] = value;
        if (index2 >= 0)
            v[index2] = value2;
        return v;
    };
    const float mid = std::pow(0.46f, 2.2f); // seen value 0.46
    QTest::newRow("contrast keeps seen 0.46") << with(0, 0.8f) << mid << mid << 1e-5f;
    QTest::newRow("wide exposure +2 takes 0.46 to 0.864") << with(12, 2) << 0.46f << 0.8638f << 5e-4f;
    // The unclamped target would be 0.46 * 2^(9 / 2.2), about 7.8.
    QTest::newRow("wide exposure target stops at 0.9") << with(12, 9) << 0.46f << 0.9f << 1e-4f;
    QTest::newRow("wide exposure target stops at 0.06") << with(12, -9) << 0.46f << 0.06f << 1e-4f;
    QTest::newRow("lightness +100: 0.1 to 0.474")
        << with(1, 100) << srgbDecode(0.1f) << srgbDecode(0.474f) << 6e-4f;
    QTest::newRow("lightness +100: 0.5 to 0.919")
        << with(1, 100) << srgbDecode(0.5f) << srgbDecode(0.919f) << 1e-3f;
    QTest::newRow("lightness -100: 0.5 to 0.108")
        << with(1, -100) << srgbDecode(0.5f) << srgbDecode(0.108f) << 2e-4f;
    QTest::newRow("lightness -100: 1 to 0.76") << with(1, -100) << 1.0f << srgbDecode(0.76f) << 2e-4f;
    QTest::newRow("blacks -100 take 0.015 to 0") << with(6, -1) << 0.015f << 0.0f << 1e-6f;
    QTest::newRow("blacks -100 keep 1") << with(6, -1) << 1.0f << 1.0f << 1e-5f;
    QTest::newRow("blacks +100 lift 0 to 0.012") << with(6, 1) << 0.0f << 0.012f << 1e-6f;
    // Zero tolerance: with each step off, clearing the channel must give exactly 0.
    QTest::newRow("zero block clears negatives") << with(0, 0) << -0.3f << 0.0f << 0.0f;
}

void ToneKernelsTest::basicWorkedNumbers()
{
    QFETCH(QVector<float>, block);
    QFETCH(float, grey);
    QFETCH(float, expected);
    QFETCH(float, tolerance);
    const BasicBlock k = basicFrom(block);
    const std::vector<float> pixel{grey, grey, grey, 1};
    const std::vector<float> out =
        runInPlace("apply_basic", pixel, QSize(1, 1), compute::PixelFormat::RGBA32F, &k, sizeof k);
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(out[std::size_t(c)] - expected) <= tolerance,
                 qPrintable(QStringLiteral("%1, expected %2").arg(out[std::size_t(c)]).arg(expected)));
}

void ToneKernelsTest::presenceMatchesReference_data()
{
    QTest::addColumn<float>("vibrance");
    QTest::addColumn<float>("saturation");
    QTest::newRow("vibrance up") << 1.0f << 0.0f;
    // Strong enough to reach the floor at factor 0 for colours with r above about 0.74.
    QTest::newRow("vibrance down") << -1.2f << 0.0f;
    QTest::newRow("saturation up") << 0.0f << 0.8f;
    QTest::newRow("both") << 0.7f << -0.4f;
}

void ToneKernelsTest::presenceMatchesReference()
{
    QFETCH(float, vibrance);
    QFETCH(float, saturation);
    const PresenceBlock block = presenceBlock(vibrance, saturation);
    const std::vector<float> input = testPicture(kPicture);
    const auto reference = [&](Vec3 c) { return presenceReference(c, vibrance, saturation); };
    compareWithReference(
        input,
        runInPlace("apply_presence", input, kPicture, compute::PixelFormat::RGBA32F, &block, sizeof block),
        reference, 1e-3f);
    const std::vector<float> halves = roundedToHalf(input);
    compareWithReference(
        halves,
        runInPlace("apply_presence", halves, kPicture, compute::PixelFormat::RGBA16F, &block, sizeof block),
        reference, 3e-3f);
}

void ToneKernelsTest::presenceKeepsGreysAndRemovesColour()
{
    const std::vector<float> input = testPicture(kPicture);
    const PresenceBlock boost = presenceBlock(1, 1);
    const std::vector<float> boosted =
        runInPlace("apply_presence", input, kPicture, compute::PixelFormat::RGBA32F, &boost, sizeof boost);
    // Even at full boost, colours without chroma must pass through, as the early return in the
    // reference has it.
    for (int p = 0; p < 2; ++p) // the grey and the black pixel
        for (int c = 0; c < 3; ++c)
            QCOMPARE(boosted[std::size_t(4 * p + c)], input[std::size_t(4 * p + c)]);

    // Saturation -60 (amounts.y = -1) leaves only greys.
    const PresenceBlock grey = presenceBlock(0, -1);
    const std::vector<float> out =
        runInPlace("apply_presence", input, kPicture, compute::PixelFormat::RGBA32F, &grey, sizeof grey);
    for (std::size_t i = 0; i < out.size(); i += 4) {
        // At chroma 0 the three channels are L^3 times a matrix row's sum. Those sums are 1 only
        // up to rounding, so the channels are compared with a tolerance.
        QVERIFY(std::abs(out[i] - out[i + 1]) <= 2e-4f * std::max(1.0f, out[i]));
        QVERIFY(std::abs(out[i + 2] - out[i + 1]) <= 2e-4f * std::max(1.0f, out[i]));
    }
}

void ToneKernelsTest::curvesMatchReference_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("identity");
    QTest::addColumn<bool>("luma");
    QTest::newRow("identity, sRGB") << 1 << true << false;
    QTest::newRow("identity, gamma 1.8") << 2 << true << false;
    QTest::newRow("shaped, sRGB") << 1 << false << false;
    QTest::newRow("shaped with luma, sRGB") << 1 << false << true;
    QTest::newRow("shaped with luma, gamma 1.8") << 2 << false << true;
}

void ToneKernelsTest::curvesMatchReference()
{
    QFETCH(int, mode);
    QFETCH(bool, identity);
    QFETCH(bool, luma);
    const int n = 4096;
    // The fourth curve exists only with luma on. The flag in the block must agree, or entries past
    // the table's end would be read.
    const int curves = luma ? 4 : 3;
    std::vector<float> table(std::size_t(n * curves));
    for (int c = 0; c < curves; ++c) {
        for (int i = 0; i < n; ++i) {
            // Curve 0 takes 0.25 to 0.33 and 0.75 to 0.67, and the later curves swing wider. Curve
            // 3 ends at 1.02, which makes the luma step produce channels above 1 and so reach the
            // mix towards white.
            const float x = float(i) / float(n - 1);
            // Shaped curves: a different S or lift per curve.
            const float shaped = std::clamp(x + (0.08f + 0.04f * float(c)) * std::sin(float(M_PI) * 2 * x) +
                                                0.02f * float(c == 3) * x,
                                            0.0f, 1.2f);
            table[std::size_t(c * n + i)] = identity ? x : shaped;
        }
    }
    const CurvesBlock block{{mode, n, luma ? 1 : 0, 0}};
    const std::vector<float> input = testPicture(kPicture);
    const std::vector<float> out = runInPlace("apply_curves", input, kPicture, compute::PixelFormat::RGBA32F,
                                              &block, sizeof block, &table);
    compareWithReference(
        input, out, [&](Vec3 c) { return curvesReference(c, table, mode, n, luma); }, 5e-4f);
    // This check doesn't lean on curvesReference(), so an error shared by kernel and reference
    // would still show. Negative inputs must come back as 0 and those above 1 as 1.
    if (identity) {
        // The encode and decode round trip gives the input back, up to 1.
        for (std::size_t i = 0; i < input.size(); i += 4)
            for (std::size_t c = 0; c < 3; ++c)
                QVERIFY(std::abs(out[i + c] - std::clamp(input[i + c], 0.0f, 1.0f)) <= 2e-4f);
    }
    const std::vector<float> halves = roundedToHalf(input);
    compareWithReference(
        halves,
        runInPlace("apply_curves", halves, kPicture, compute::PixelFormat::RGBA16F, &block, sizeof block,
                   &table),
        [&](Vec3 c) { return curvesReference(c, table, mode, n, luma); }, 3e-3f);
}

QTEST_MAIN(ToneKernelsTest)
#include "tst_tonekernels.moc"
