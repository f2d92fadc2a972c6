/*
 * Shifts skin-coloured pixels towards a picked hue and chroma, and smooths their lightness, in
 * Oklab. Each pixel's skin weight scales all its changes, so they fade out at the edge of the skin
 * range. The blurred planes are finished before the last loop writes to the picture.
 */
#include "engine/colour/SkinTone.h"

#include "engine/colour/BoxBlur.h"
#include "engine/colour/ColourRows.h"
#include "engine/colour/Finite.h"
#include "engine/colour/Oklab.h"

#include <cmath>
#include <cstddef>

namespace {

constexpr float kDegrees = 57.29578f;

float smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

struct Skin {
    float hue, range;
    // The skin weight of an Oklab colour, with its hue and signed hue
    // difference to the picked hue.
    float weight(float L, float a, float b, float &C, float &h, float &dh) const
    {
        // Hue difference is folded into -180 to 180: h = -170 against hue = 170 gives 200 - 180 =
        // 20. Adding 540 keeps the fmod argument from going negative for a hue within a full turn.
        C = std::hypot(a, b);
        h = std::atan2(b, a) * kDegrees;
        dh = std::fmod(h - hue + 540, 360.0f) - 180;
        // Near-black, near-white and almost grey colours drop out, the last because their hue is
        // unstable. Hue counts fully up to half the range and not at all beyond it.
        return (1 - smoothstep(0.90f, 0.98f, L)) * smoothstep(0.12f, 0.24f, L) *
               (1 - smoothstep(range / 2, range, std::fabs(dh))) * smoothstep(0.012f, 0.035f, C);
    }
};

} // namespace

// Blurs a plane already multiplied by its weight and divides by the equally blurred weight, so
// pixels of no weight do not bleed into the mean. Three box passes come close to a Gaussian. Where
// hardly any weight is near, the fallback value stands.
std::vector<float> weightedBlur(const std::vector<float> &numerator, const std::vector<float> &weight,
                                int width, int height, const std::vector<float> &fallback, int radius)
{
    std::vector<float> N = numerator, D = weight;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(N, width, height, radius);
        boxBlur(D, width, height, radius);
    }
    for (std::size_t i = 0; i < N.size() && i < D.size() && i < fallback.size(); ++i)
        N[i] = D[i] > 0.0001f ? N[i] / D[i] : fallback[i];
    return N;
}

void applySkinTone(double hue, double chroma, double range, double hueU, double satU, double lightU,
                   float *rgba, int width, int height, int longSide, double even)
{
    hueU = clampedOrZero(hueU, 0, 1), satU = clampedOrZero(satU, 0, 1);
    lightU = clampedOrZero(lightU, 0, 1), even = clampedOrZero(even, 0, 1);
    if (!rgba || width <= 0 || height <= 0 || !(lightU > 0 || even > 0 || satU > 0 || hueU > 0))
        return;
    std::vector<float> L, a, b;
    toOklabPlanes(rgba, width, height, L, a, b);
    std::vector<float> blurL;
    if (lightU > 0) {
        blurL = L;
        for (int pass = 0; pass < 3; ++pass)
            boxBlur(blurL, width, height, std::max(2, longSide / 400));
    }
    // The outer clamp holds range at 5 or more even if the inner call gives 0, so smoothstep never
    // divides by a zero width.
    const Skin skin{float(std::fmod(finiteOrZero(hue), 360.0)),
                    float(std::clamp(clampedOrZero(range, 5, 90), 5.0, 90.0))};
    const float target = float(std::clamp(finiteOrZero(chroma), 0.0, 1e6));
    const std::size_t n = L.size();

    std::vector<float> blotch;
    if (even > 0) {
        // Per pixel, so splitting the rows changes no bit of the result.
        std::vector<float> weight(n), weighted(n);
        colourRows(height, [&](int first, int last) {
            for (std::size_t i = std::size_t(first) * std::size_t(width);
                 i < std::size_t(last) * std::size_t(width); ++i) {
                float C, h, dh;
                weight[i] = skin.weight(L[i], a[i], b[i], C, h, dh);
                weighted[i] = weight[i] * L[i];
            }
        });
        const std::vector<float> small =
            weightedBlur(weighted, weight, width, height, L, std::max(1, longSide / 900));
        blotch = weightedBlur(weighted, weight, width, height, L, std::max(3, longSide / 220));
        for (std::size_t i = 0; i < n; ++i) {
            // The gap between a fine and a coarse blur isolates blotches of medium size. The
            // correction peaks at 0.0175 for d = 0.035 and shrinks again beyond, to about 0.011 at
            // d = 0.1, so real shading is mostly kept.
            const float d = small[i] - blotch[i], e = d / 0.035f;
            blotch[i] = d / (e * e + 1);
        }
    }

    const float fHue = float(hueU), fSat = float(satU), fLight = float(lightU), fEven = float(even);
    const std::size_t w = std::size_t(width);
    colourRows(height, [&](int first, int last) {
        for (std::size_t i = std::size_t(first) * w; i < std::size_t(last) * w; ++i) {
            float C, h, dh;
            const float F = skin.weight(L[i], a[i], b[i], C, h, dh);
            // Pixels outside the skin range skip the trip through Oklab and keep their exact
            // values.
            if (!(F > 0))
                continue;
            float L1 = L[i];
            if (fLight > 0)
                L1 = L[i] + (blurL[i] - L[i]) * fLight * F;
            float C1 = C + (target - C) * fSat * F;
            if (fEven > 0)
                L1 -= F * fEven * blotch[i];
            // With h = 50 and a picked hue of 40, full strength and weight land on 40, half
            // strength on 45.
            const float h1 = (h - dh * fHue * F) / kDegrees;
            C1 = std::max(0.0f, C1);
            float *p = rgba + i * 4;
            oklabToRec2020(L1, C1 * std::cos(h1), C1 * std::sin(h1), p[0], p[1], p[2]);
            // The inverse transform does not clamp, and strong changes can leave the colour range.
            p[0] = std::max(0.0f, p[0]), p[1] = std::max(0.0f, p[1]), p[2] = std::max(0.0f, p[2]);
        }
    });
}
