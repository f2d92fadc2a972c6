/*
 * Applies the infrared look, the channel mixer and colour contrast to RGBA floats in place,
 * leaving alpha alone. The infrared look and colour contrast first derive planes from the
 * untouched pixels, blur them, and then rewrite the pixels from both, so the passes cannot be
 * merged or reordered. Work is split by rows, and a row writes its own pixels alone. The channel
 * mixer needs no neighbours and runs in one pass.
 */
#include "ops/colour/ColourStep.h"

#include "ops/colour/BoxBlur.h"
#include "ops/colour/ColourRows.h"
#include "ops/colour/Finite.h"
#include "ops/colour/Oklab.h"
#include "ops/colour/PixelMath.h"
#include "ops/colour/Plane.h"
#include "ops/colour/WideLoops.h"
#include "platform/Matrix3.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

using pixel::smoothstep;

// HSV hue in degrees; R wins a tie for the largest channel, then G. Every
// case is computed and one chosen, so that loops over pixels vectorise.
[[gnu::always_inline]] inline float hsvHue(float R, float G, float B)
{
    // When all channels are equal d is 0 and the divisions give NaN or infinity; the last line
    // then discards them and returns 0.
    const float mx = std::max(std::max(R, G), B), mn = std::min(std::min(R, G), B), d = mx - mn;
    const float t = (G - B) / d + 6; // fmod(t, 6) for t in [5, 7], to the bit
    const float red = 60 * (t >= 6 ? t - 6 : t);
    const float green = 60 * ((B - R) / d + 2), blue = 60 * ((R - G) / d + 4);
    const float h = R == mx ? red : G == mx ? green : blue;
    return d <= 1e-9f ? 0.0f : h;
}

[[gnu::always_inline]] inline float input(float v)
{
    // NaN fails the first comparison and infinity the second. The single & evaluates both without
    // a branch, which suits the vectorised loops.
    return (v > 0) & (v <= FLT_MAX) ? v : 0.0f;
}

// Colour contrast of pixels [from, to).
HALVEX_WIDE_LOOPS void contrastPixels(float *rgba, const float *LBlur, const float *aBlur, const float *bBlur,
                                      float gD, float gC, std::size_t from, std::size_t to)
{
#pragma omp simd
    for (std::size_t i = from; i < to; ++i) {
        float *p = rgba + i * 4;
        float L, a, b;
        rec2020ToOklab(p[0], p[1], p[2], L, a, b);
        const float e = (L - LBlur[i]) / 0.025f;
        // Full strength where the pixel's lightness matches its surroundings, half at a difference
        // of 0.025, and fading beyond, so colour is not pushed across lightness edges.
        const float weight = gD / (e * e + 1);
        // Moves a and b away from the local mean for positive gD and towards it for negative; at
        // -1 with full weight they land on the mean.
        const float a1 = a + weight * (a - aBlur[i]), b1 = b + weight * (b - bBlur[i]);
        const float c = std::sqrt(a1 * a1 + b1 * b1) / 0.16f;
        // Weak chroma gets the most gain: all of gC near neutral, half of it at chroma 0.16.
        const float g = pixel::atLeast0(1 + gC / (c * c + 1));
        // Leaves colours with L up to 0.18 as they are and reaches the full effect at 0.35.
        const float t = pixel::clamp((L - 0.18f) / 0.17f, 0.0f, 1.0f);
        float R, G, B;
        oklabToRec2020(L, a + t * (g * a1 - a), b + t * (g * b1 - b), R, G, B);
        p[0] = pixel::atLeast0(R), p[1] = pixel::atLeast0(G), p[2] = pixel::atLeast0(B);
    }
}

std::size_t pixelsOf(int width, int height)
{
    // Widened before multiplying, so a large picture does not overflow int.
    return std::size_t(width) * std::size_t(height);
}

} // namespace

float colourInput(float v)
{
    return input(v);
}

void applyInfrared(int mode, float *rgba, int width, int height, int longSide)
{
    if (mode == 0 || !rgba || width <= 0 || height <= 0)
        return;
    // Used below just for the blue output: at 1 it is the green input alone, and lower values mix
    // in a weighted grey.
    const float strength = mode == 25 ? 0.2f : mode == 21 ? 0.55f : 1.0f;
    const std::size_t w = std::size_t(width);
    Plane foliagePlane(pixelsOf(width, height));
    float *foliage = foliagePlane.data();
    colourRows(height, [=](int first, int last) {
        const std::size_t end = std::size_t(last) * w;
#pragma omp simd
        for (std::size_t i = std::size_t(first) * w; i < end; ++i) {
            const float R = input(rgba[i * 4]), G = input(rgba[i * 4 + 1]), B = input(rgba[i * 4 + 2]);
            const float m = R + G + B + 0.0001f;
            const float mx = std::max(std::max(R, G), B), mn = std::min(std::min(R, G), B);
            const float h = hsvHue(R, G, B);
            // The mask is a product, so failing one test is enough to give 0. Hue rises in over 55
            // to 75 degrees and out over 138 to 156, and the other factors ask for saturation and
            // for green above the other channels. The 0.0001 terms avoid dividing by 0 on black.
            foliage[i] = smoothstep(0.035f, 0.09f, (mx - mn) / m) * (1 - smoothstep(138, 156, h)) *
                         smoothstep(55, 75, h) * smoothstep(0.04f, 0.18f, (2 * G - R - B) / m) *
                         smoothstep(0.12f, 0.30f, (G - B) / (G + 0.0001f));
        }
    });
    // Softens the mask so that its edges do not show; a long side of 6000 gives radius 4.
    boxBlur(foliage, width, height, std::max(1, longSide / 1500));
    colourRows(height, [=](int first, int last) {
        const std::size_t end = std::size_t(last) * w;
#pragma omp simd
        for (std::size_t i = std::size_t(first) * w; i < end; ++i) {
            float *p = rgba + i * 4;
            const float R = input(p[0]), G = input(p[1]), B = input(p[2]);
            const float mx = std::max(std::max(R, G), B), mn = std::min(std::min(R, G), B);
            const float h = hsvHue(R, G, B);
            const float S = mx > 0 ? (mx - mn) / mx : 0.0f;
            // Extra red weight for two overlapping hue ranges, up to 0.35 around 40 to 65 degrees
            // and up to 0.15 around 20 to 35, both fading out as saturation grows.
            const float boost = 0.35f * (1 - smoothstep(0.4f, 0.6f, S)) * smoothstep(30, 40, h) *
                                    (1 - smoothstep(65, 75, h)) +
                                0.15f * (1 - smoothstep(0.6f, 0.8f, S)) * smoothstep(0.1f, 0.2f, S) *
                                    smoothstep(12, 20, h) * (1 - smoothstep(35, 45, h));
            // Blue in excess of red is subtracted, which darkens blue areas.
            const float base = pixel::atLeast0((0.95f + boost) * R - 0.6f * (B - R > 0.0f ? B - R : 0.0f));
            // Brightens green with a soft shoulder: G = 1 gives about 1.52, and the curve levels
            // off near 3.33.
            const float glow = 2.8f * G / (2.8f * G * 0.3f + 1);
            const float ir = (0.08f * R + base + foliage[i] * (glow - base)) / 1.03f;
            p[0] = pixel::atLeast0(ir);
            // The old red moves to green. This relies on R, G and B having been copied before p[0]
            // was written.
            p[1] = R;
            p[2] = pixel::atLeast0((1 - strength) * (0.3f * R + 0.6f * G + 0.1f * B) + strength * G);
        }
    });
}

void applyChannelMixer(const MatrixRows<double> &percent, float *rgba, int width, int height)
{
    static constexpr MatrixRows<double> identity{100, 0, 0, 0, 100, 0, 0, 0, 100};
    // The identity returns early because the loop would otherwise clamp negative channels to 0.
    if (!rgba || width <= 0 || height <= 0 || percent == identity)
        return;
    float c[9];
    for (std::size_t k = 0; k < 9; ++k)
        c[k] = float(std::clamp(finiteOrZero(percent[k]), -1e6, 1e6) / 100);
    const std::size_t w = std::size_t(width);
    colourRows(height, [=](int first, int last) {
        for (std::size_t i = std::size_t(first) * w; i < std::size_t(last) * w; ++i) {
            float *p = rgba + i * 4;
            const float R = p[0], G = p[1], B = p[2];
            p[0] = std::max(0.0f, c[0] * R + c[1] * G + c[2] * B);
            p[1] = std::max(0.0f, c[3] * R + c[4] * G + c[5] * B);
            p[2] = std::max(0.0f, c[6] * R + c[7] * G + c[8] * B);
        }
    });
}

void applyColorContrast(double amount, float *rgba, int width, int height, int longSide)
{
    if (!rgba || width <= 0 || height <= 0 || clampedOrZero(amount, -100, 100) == 0)
        return;
    // Only the blurred planes are kept: the last pass works Oklab out again
    // from the unchanged pixel, to the same bits, which costs less than
    // three more fresh planes.
    const std::size_t n = pixelsOf(width, height);
    Plane planes[3] = {Plane(n), Plane(n), Plane(n)};
    float *aBlur = planes[0].data(), *bBlur = planes[1].data(), *LBlur = planes[2].data();
    const std::size_t w = std::size_t(width);
    toOklabPlanes(rgba, width, height, LBlur, aBlur, bBlur);
    // A long side of 6000 gives 40. Three box passes approximate a Gaussian. colorContrastMargin
    // repeats this formula, so the two must change together.
    const int radius = int(std::max(2L, std::lround(double(longSide) * 0.02 / 3)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(aBlur, width, height, radius);
        boxBlur(bBlur, width, height, radius);
    }
    // Lightness gets one much smaller blur, since it serves to detect edges and not to find the
    // surrounding colour.
    boxBlur(LBlur, width, height, std::max(1, longSide / 1000));
    const float k = float(clampedOrZero(amount, -100, 100) / 100 / 0.6);
    // Amount 60 gives k = 1, so gD = 0.9 and gC = 0.55. At -100 k is about -1.67, and the floor of
    // -1 stops colours from crossing to the far side of the local mean.
    const float gD = std::max(-1.0f, 0.9f * k), gC = 0.55f * k;
    colourRows(height, [=](int first, int last) {
        contrastPixels(rgba, LBlur, aBlur, bBlur, gD, gC, std::size_t(first) * w, std::size_t(last) * w);
    });
}
