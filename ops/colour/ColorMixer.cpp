/*
 * Shifts colours by hue band, either exactly or through a table. bandPosition finds where a
 * gamma-encoded colour lies between two band centres, applyExact blends those bands' shifts and
 * rebuilds the colour, and buildColorMixerLut samples applyExact over colours whose largest
 * channel is 1. apply then scales table results by the pixel's largest channel. The spacing of the
 * nodes, their order in memory and the order in which ties pick a face must agree between the
 * builder and apply.
 */
#include "ops/colour/ColorMixer.h"

#include "ops/colour/Finite.h"
#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kEncode = 0.45454544f;
// The ninth centre is red again at 360, so the last band has an upper end to interpolate towards
// and centres[k + 1] stays in range for k = 7.
constexpr float centres[9] = {0, 30, 60, 120, 180, 240, 270, 300, 360};
constexpr const char *names[8] = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"};

using maths::smoothstep;

// u is the eased way from band to the next one, 0 to 1; q fades the mix in with saturation, so
// that near-neutral colours, whose hue is unsteady, are hardly moved.
struct BandPosition {
    float mx, hue, saturation, u, q;
    int band;
};

// The encoded hue, saturation and band of a colour clamped to at least 0;
// false for black, neutral or non-finite colours.
bool bandPosition(float R, float G, float B, BandPosition &p)
{
    if (!(std::isfinite(R) && std::isfinite(G) && std::isfinite(B)))
        return false;
    R = std::max(R, 0.0f), G = std::max(G, 0.0f), B = std::max(B, 0.0f);
    p.mx = std::max({R, G, B});
    if (p.mx <= 1e-8f)
        return false;
    // Dividing by the largest channel makes hue and saturation independent of exposure. The
    // largest becomes 1, which is why saturation is simply 1 minus the smallest.
    const float r = std::pow(R / p.mx, kEncode), g = std::pow(G / p.mx, kEncode),
                b = std::pow(B / p.mx, kEncode);
    const float S = 1 - std::min({r, g, b});
    // Also keeps the hue formulas below from dividing by a saturation of 0.
    if (S < 0.0001f)
        return false;
    float h;
    if (r >= g && r >= b)
        h = (g - b) * 60 / S;
    else if (g >= b)
        h = ((b - r) / S + 2) * 60;
    else
        h = ((r - g) / S + 4) * 60;
    // Happens when red is largest and blue exceeds green: encoded (1, 0.2, 0.6) has S = 0.8 and h
    // = -30, which becomes 330, halfway from Magenta at 300 to red at 360.
    if (h < 0)
        h += 360;
    int k = 0;
    while (k < 7 && centres[k + 1] <= h)
        ++k;
    p.band = k;
    p.hue = h;
    p.saturation = S;
    p.u = smoothstep(0, 1, (h - centres[k]) / (centres[k + 1] - centres[k]));
    p.q = smoothstep(0, 0.3f, S);
    return true;
}

const std::array<float, 4097> &encodeTable()
{
    static const std::array<float, 4097> table = [] {
        std::array<float, 4097> t{};
        for (int k = 0; k <= 4096; ++k)
            t[std::size_t(k)] = std::pow(float(k) / 4096.0f, kEncode);
        return t;
    }();
    return table;
}

bool mixExactly()
{
    // Read once per process, so changing the variable after the first mix has no effect.
    static const bool exact = std::getenv("HALVEX_MIX_EXACT") != nullptr;
    return exact;
}

// Turns a slider value of -100 to 100 into a shift of at most scale either way: 50 with scale 30
// gives 15 degrees.
float shift(double value, double scale)
{
    return float(clampedOrZero(value, -100, 100) / 100 * scale);
}

} // namespace

float gammaEncode(float x)
{
    // The curve is too steep near 0 for straight-line interpolation, so small values take the
    // power itself. The negated test sends NaN here too, before it could reach the conversion to
    // int.
    if (!(x >= 0.02f))
        return std::pow(std::max(x, 0.0f), kEncode);
    const auto &t = encodeTable();
    const float X = std::min(x, 1.0f) * 4096;
    // At x = 1, X is 4096; holding k at 4095 with a fraction of 1 reads the last entry without
    // stepping past it.
    const int k = std::min(int(X), 4095);
    return t[std::size_t(k)] + (t[std::size_t(k) + 1] - t[std::size_t(k)]) * (X - float(k));
}

void ColorMixer::applyExact(float &R, float &G, float &B) const
{
    BandPosition p;
    if (!bandPosition(R, G, B, p))
        return;
    // The band after Magenta wraps round to Red.
    const int k = p.band, next = (k + 1) % 8;
    const float hs = hueShift[std::size_t(k)] * (1 - p.u) + hueShift[std::size_t(next)] * p.u;
    const float ss = saturationShift[std::size_t(k)] * (1 - p.u) + saturationShift[std::size_t(next)] * p.u;
    const float ls = luminanceShift[std::size_t(k)] * (1 - p.u) + luminanceShift[std::size_t(next)] * p.u;
    if (hs == 0 && ss == 0 && ls == 0)
        return;
    // Adding 360 keeps the argument of fmod positive, since a hue near 0 may be turned back by as
    // much as 30 degrees.
    const float h2 = std::fmod(p.hue + hs * p.q + 360, 360.0f);
    const float S2 = std::clamp(p.saturation * (1 + ss), 0.0f, 1.0f);
    // HSV to RGB with value 1. For h2 = 90 and S2 = 0.5, X = 0.25 and m = 0.5, so sector 1 gives
    // (0.75, 1, 0.5).
    const float C = S2, X = S2 * (1 - std::fabs(std::fmod(h2 / 60, 2.0f) - 1)), m = 1 - S2;
    float c[3];
    switch (int(h2 / 60) % 6) {
    case 0:
        c[0] = C, c[1] = X, c[2] = 0;
        break;
    case 1:
        c[0] = X, c[1] = C, c[2] = 0;
        break;
    case 2:
        c[0] = 0, c[1] = C, c[2] = X;
        break;
    case 3:
        c[0] = 0, c[1] = X, c[2] = C;
        break;
    case 4:
        c[0] = X, c[1] = 0, c[2] = C;
        break;
    default:
        c[0] = C, c[1] = 0, c[2] = X;
        break;
    }
    const float r2 = std::pow(c[0] + m, 2.2f), g2 = std::pow(c[1] + m, 2.2f), b2 = std::pow(c[2] + m, 2.2f);
    // Turning hue or saturation changes luminance, so the new colour is scaled back to the old
    // luminance, by a factor held to 0.2..5, before the luminance shift in stops is applied.
    // Scaling the input scales mx, yOld and yNew alike and leaves ratio as it was; the lookup
    // table depends on this.
    const float yNew = p.mx * (maths::luminance<float>(r2, g2, b2));
    const float yOld = maths::luminance<float>(std::max(R, 0.0f), std::max(G, 0.0f), std::max(B, 0.0f));
    const float ratio = yNew > 1e-8f ? std::clamp(yOld / yNew, 0.2f, 5.0f) : 1.0f;
    const float gain = std::exp2(p.q * ls) * ratio * p.mx;
    R = r2 * gain, G = g2 * gain, B = b2 * gain;
}

void ColorMixer::apply(float *pixels, int stride, int count) const
{
    if (!active || !pixels)
        return;
    // A mixer without a table still works, by mixing pixel by pixel.
    const bool exact = mixExactly() || !lut;
    const float *table = lut ? lut->data() : nullptr;
    constexpr int n = colorMixerLutSize;
    for (int i = 0; i < count; ++i, pixels += stride) {
        float &R = pixels[0], &G = pixels[1], &B = pixels[2];
        // The table covers channel ratios from 0 to 1, so a pixel with a negative channel goes to
        // applyExact, which clamps it.
        if (exact || R < 0 || G < 0 || B < 0) {
            applyExact(R, G, B);
            continue;
        }
        const float mx = std::max({R, G, B});
        // Black and non-finite pixels stay as they are, as in applyExact. NaN is tested channel by
        // channel because std::max can pass over it.
        if (!(mx > 1e-8f) || !std::isfinite(mx) || std::isnan(R) || std::isnan(G) || std::isnan(B))
            continue;
        int face;
        float x, y;
        // For (0.2, 0.8, 0.4) green is largest: face 1, x = 0.25, y = 0.5, with 0.8 multiplied
        // back in at the end.
        if (R >= G && R >= B)
            face = 0, x = G / mx, y = B / mx;
        else if (G >= B)
            face = 1, x = R / mx, y = B / mx;
        else
            face = 2, x = R / mx, y = G / mx;
        // Nodes are evenly spaced in encoded values, the inverse of the builder's 2.2 power ramp.
        const float U = gammaEncode(x) * 256, V = gammaEncode(y) * 256;
        // Stopping at 255 leaves a neighbour at node 256 when a ratio is exactly 1; the fraction
        // is then 1.
        const int ci = std::min(int(U), 255), cj = std::min(int(V), 255);
        const float fu = U - float(ci), fv = V - float(cj);
        const float *n00 = table + ((std::size_t(face) * n + std::size_t(cj)) * n + std::size_t(ci)) * 3;
        const float *n01 = n00 + 3, *n10 = n00 + n * 3, *n11 = n10 + 3;
        float out[3];
        for (int c = 0; c < 3; ++c)
            out[c] =
                ((n11[c] * fu + n10[c] * (1 - fu)) * fv + (n01[c] * fu + n00[c] * (1 - fu)) * (1 - fv)) * mx;
        R = out[0], G = out[1], B = out[2];
    }
}

ColorMixer buildColorMixerLut(const std::array<double, 8> &hue, const std::array<double, 8> &saturation,
                              const std::array<double, 8> &luminance)
{
    ColorMixer mixer;
    for (std::size_t k = 0; k < 8; ++k) {
        mixer.hueShift[k] = shift(hue[k], 30);
        mixer.saturationShift[k] = shift(saturation[k], 1);
        mixer.luminanceShift[k] = shift(luminance[k], 1.2);
        mixer.active = mixer.active || mixer.hueShift[k] != 0 || mixer.saturationShift[k] != 0 ||
                       mixer.luminanceShift[k] != 0;
    }
    // An all-zero mixer gets no table, and apply returns at once on its active flag.
    if (!mixer.active)
        return mixer;

    constexpr int n = colorMixerLutSize;
    auto table = std::make_shared<std::vector<float>>(std::size_t(3) * n * n * 3, 0.0f);
    std::array<float, n> ramp{};
    for (int i = 0; i < n; ++i)
        ramp[std::size_t(i)] = std::pow(float(i) / 256.0f, 2.2f);
    const int team = std::clamp(workers::poolSize(), 1, 32);
    float *nodes = table->data();
    workers::forPieces(team, team, team, [&](int first, int last) {
        for (int w = first; w < last; ++w)
            for (int face = 0; face < 3; ++face)
                for (int j = w; j < n; j += team)
                    for (int i = 0; i < n; ++i) {
                        float c[3];
                        const float ci = ramp[std::size_t(i)], cj = ramp[std::size_t(j)];
                        if (face == 0)
                            c[0] = 1, c[1] = ci, c[2] = cj;
                        else if (face == 1)
                            c[0] = ci, c[1] = 1, c[2] = cj;
                        else
                            c[0] = ci, c[1] = cj, c[2] = 1;
                        mixer.applyExact(c[0], c[1], c[2]);
                        float *node =
                            nodes + ((std::size_t(face) * n + std::size_t(j)) * n + std::size_t(i)) * 3;
                        node[0] = c[0], node[1] = c[1], node[2] = c[2];
                    }
    });
    // Attached after the fill has finished; from here the table is const and copies of the mixer
    // share it.
    mixer.lut = std::move(table);
    return mixer;
}

std::array<float, 8> colorMixerWeights(float r, float g, float b)
{
    std::array<float, 8> weights{};
    BandPosition p;
    if (!bandPosition(r, g, b, p))
        return weights;
    // Even a barely coloured pixel keeps half weight. Encoded (1, 0.2, 0.6) has q = 1 and u = 0.5,
    // so Magenta and Red get 0.5 apiece.
    const float amount = 0.5f + 0.5f * p.q;
    weights[std::size_t(p.band)] += (1 - p.u) * amount;
    weights[std::size_t((p.band + 1) % 8)] += p.u * amount;
    return weights;
}

const char *colorMixerBandName(int index)
{
    return names[std::clamp(index, 0, 7)];
}

double colorMixerBandHue(int index)
{
    return centres[std::clamp(index, 0, 7)];
}
