#include "ops/colour/SkinTone.h"

#include "ops/colour/BoxBlur.h"
#include "ops/colour/ColourRows.h"
#include "ops/colour/Finite.h"
#include "ops/colour/HueAngle.h"
#include "ops/colour/Oklab.h"
#include "ops/colour/PixelMath.h"
#include "ops/colour/Plane.h"
#include "ops/colour/WideLoops.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr float kDegrees = 57.29578f;

using pixel::smoothstep;

// fmod(x, 360) for x in [0, 1440), to the bit: every subtraction below is
// exact, so only the choice of k needs guarding.
[[gnu::always_inline]] inline float wrapped(float x)
{
    const float k = float(int(x / 360)); // x >= 0: truncation is the floor
    float r = x - 360 * k;
    r = r < 0 ? r + 360 : r;
    return r >= 360 ? r - 360 : r;
}

// Sine and cosine on [-pi/2, pi/2] by their Taylor series, within 1e-7.
[[gnu::always_inline]] inline float sine(float x)
{
    const float s = x * x;
    return x * (1 + s * (-1 / 6.0f + s * (1 / 120.0f + s * (-1 / 5040.0f +
                                                            s * (1 / 362880.0f + s * (-1 / 39916800.0f))))));
}

[[gnu::always_inline]] inline float cosine(float x)
{
    const float s = x * x;
    return 1 + s * (-0.5f +
                    s * (1 / 24.0f +
                         s * (-1 / 720.0f + s * (1 / 40320.0f + s * (-1 / 3628800.0f + s / 479001600.0f)))));
}

// Bits of x where keep is 0, of y where it is ~0.
[[gnu::always_inline]] inline float blend(float x, float y, std::uint32_t keep)
{
    return std::bit_cast<float>((std::bit_cast<std::uint32_t>(x) & ~keep) |
                                (std::bit_cast<std::uint32_t>(y) & keep));
}

struct Skin {
    float hue, range;
    // The skin weight of an Oklab colour, with its hue and signed hue
    // difference to the picked hue.
    [[gnu::always_inline]] float weight(float L, float a, float b, float &C, float &h, float &dh) const
    {
        C = std::sqrt(a * a + b * b);
        h = hueAngle(b, a) * kDegrees;
        dh = wrapped(h - hue + 540) - 180;
        return (1 - smoothstep(0.90f, 0.98f, L)) * smoothstep(0.12f, 0.24f, L) *
               (1 - smoothstep(range / 2, range, std::fabs(dh))) * smoothstep(0.012f, 0.035f, C);
    }
};

struct Strengths {
    float hue, sat, light, even, target;
};

// F and F L of pixels [from, to).
HALVEX_WIDE_LOOPS void weighPixels(const Skin skin, const float *rgba, float *numerator, float *weights,
                                   std::size_t from, std::size_t to)
{
#pragma omp simd
    for (std::size_t i = from; i < to; ++i) {
        float Li, a, b, C, h, dh;
        rec2020ToOklab(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], Li, a, b);
        weights[i] = skin.weight(Li, a, b, C, h, dh);
        numerator[i] = weights[i] * Li;
    }
}

// The skin tone change of pixels [from, to).
HALVEX_WIDE_LOOPS void skinPixels(const Skin skin, const Strengths k, float *rgba, const float *light,
                                  const float *spots, std::size_t from, std::size_t to)
{
    const float fHue = k.hue, fSat = k.sat, fLight = k.light, fEven = k.even, target = k.target;
#pragma omp simd
    for (std::size_t i = from; i < to; ++i) {
        float *p = rgba + i * 4;
        const float old[3] = {p[0], p[1], p[2]};
        float Li, a, b, C, h, dh;
        rec2020ToOklab(old[0], old[1], old[2], Li, a, b);
        const float F = skin.weight(Li, a, b, C, h, dh);
        float L1 = Li + (light[i] - Li) * fLight * F;
        L1 -= F * fEven * spots[i];
        const float C1 = pixel::atLeast0(C + (target - C) * fSat * F);
        // The hue turns by -dh fHue F degrees, at most the range (90):
        // the colour's direction rotated by that angle.
        const float turn = -(dh * fHue * F) / kDegrees;
        const float ca = C > 0 ? a / C : 1.0f, sa = C > 0 ? b / C : 0.0f;
        const float ct = cosine(turn), st = sine(turn);
        float R, G, B;
        oklabToRec2020(L1, C1 * (ca * ct - sa * st), C1 * (sa * ct + ca * st), R, G, B);
        // A pixel outside the skin (F <= 0) stays exactly as it was.
        // A bitwise choice, so that the work above is not moved into a
        // branch the loop cannot vectorise.
        const std::uint32_t keep = F > 0 ? 0u : ~0u;
        p[0] = blend(pixel::atLeast0(R), old[0], keep);
        p[1] = blend(pixel::atLeast0(G), old[1], keep);
        p[2] = blend(pixel::atLeast0(B), old[2], keep);
    }
}

} // namespace

namespace {

// Three box blurs of numerator and weight in place, then numerator / weight
// (or the fallback) into out, which may be the numerator.
void weightedMean(float *numerator, float *weight, int width, int height, const float *fallback, int radius,
                  float *out)
{
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(numerator, width, height, radius);
        boxBlur(weight, width, height, radius);
    }
    const std::size_t w = std::size_t(width);
    colourRows(height, [=](int first, int last) {
        const std::size_t end = std::size_t(last) * w;
#pragma omp simd
        for (std::size_t i = std::size_t(first) * w; i < end; ++i) {
            const float mean = numerator[i] / weight[i], other = fallback[i];
            out[i] = weight[i] > 0.0001f ? mean : other;
        }
    });
}

} // namespace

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
    // Fresh planes cost more than working Oklab out again from the pixels,
    // which stay unchanged until the last pass: only L is kept.
    const std::size_t w = std::size_t(width), n = w * std::size_t(height);
    Plane LPlane(n);
    float *L = LPlane.data();
    colourRows(height, [=](int first, int last) {
        const std::size_t end = std::size_t(last) * w;
#pragma omp simd
        for (std::size_t i = std::size_t(first) * w; i < end; ++i) {
            float a, b;
            rec2020ToOklab(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], L[i], a, b);
        }
    });
    Plane blurPlane;
    if (lightU > 0) {
        blurPlane = Plane(n);
        std::memcpy(blurPlane.data(), L, n * sizeof(float));
        for (int pass = 0; pass < 3; ++pass)
            boxBlur(blurPlane.data(), width, height, std::max(2, longSide / 400));
    }
    const float *blurL = blurPlane.data();
    const Skin skin{float(std::fmod(finiteOrZero(hue), 360.0)),
                    float(std::clamp(clampedOrZero(range, 5, 90), 5.0, 90.0))};
    const float target = float(std::clamp(finiteOrZero(chroma), 0.0, 1e6));

    Plane smallPlane, weightPlane, weightedPlane;
    const float *blotch = nullptr;
    if (even > 0) {
        for (Plane *plane : {&smallPlane, &weightPlane, &weightedPlane})
            *plane = Plane(n);
        float *small = smallPlane.data(), *weight = weightPlane.data(), *weighted = weightedPlane.data();
        // The weight F and F L of every pixel; per pixel, so splitting the
        // rows changes no bit of the result.
        const auto weigh = [=](float *numerator, float *weights) {
            colourRows(height, [=](int first, int last) {
                weighPixels(skin, rgba, numerator, weights, std::size_t(first) * w, std::size_t(last) * w);
            });
        };
        weigh(small, weight);
        weightedMean(small, weight, width, height, L, std::max(1, longSide / 900), small);
        weigh(weighted, weight);
        weightedMean(weighted, weight, width, height, L, std::max(3, longSide / 220), weighted);
        colourRows(height, [=](int first, int last) {
            const std::size_t end = std::size_t(last) * w;
#pragma omp simd
            for (std::size_t i = std::size_t(first) * w; i < end; ++i) {
                const float d = small[i] - weighted[i], e = d / 0.035f;
                weighted[i] = d / (e * e + 1);
            }
        });
        blotch = weighted;
    }

    const float fHue = float(hueU), fSat = float(satU), fLight = float(lightU), fEven = float(even);
    // With a strength of 0 its plane is read but adds exactly nothing.
    const float *light = fLight > 0 ? blurL : L, *spots = fEven > 0 ? blotch : L;
    const Strengths k{fHue, fSat, fLight, fEven, target};
    colourRows(height, [=](int first, int last) {
        skinPixels(skin, k, rgba, light, spots, std::size_t(first) * w, std::size_t(last) * w);
    });
}
