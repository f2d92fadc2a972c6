/*
 * Splits each pixel into the square root of its luminance and its colour ratios, smooths the two
 * separately and joins them again in the dark parts. The passes over the picture run one after
 * another, because each blur needs its whole plane filled first. The picture itself stays
 * unchanged until the last pass, which mixes each original pixel with its smoothed planes.
 */
#include "ops/hdr/ShadowNoise.h"

#include "ops/hdr/PlaneHelpers.h"

#include <algorithm>
#include <cmath>

namespace hdr {

void reduceHdrShadowNoise(std::vector<float> &rgb, int width, int height, double amount)
{
    // std::clamp hands a NaN back and the test for a <= 0 would let it through, so it is caught
    // first.
    if (std::isnan(amount))
        return;
    const float a = float(std::clamp(amount, 0.0, 1.0));
    if (width < 8 || height < 8 || a <= 0)
        return;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    if (rgb.size() < n * 3)
        return;
    Scratch<float> L(n), chroma[3] = {Scratch<float>(n), Scratch<float>(n), Scratch<float>(n)};
    forBands(height, [&](int first, int last) {
        for (std::size_t p = std::size_t(first) * std::size_t(width);
             p < std::size_t(last) * std::size_t(width); ++p) {
            const float *c = rgb.data() + p * 3;
            const float Y = std::max(0.0f, luminance(c[0], c[1], c[2]));
            L[p] = std::sqrt(Y);
            const float s = 1.0f / (Y + 0.00001f);
            for (int k = 0; k < 3; ++k)
                chroma[k][p] = c[k] * s;
        }
    });
    const int r = std::max(2, std::max(width, height) / 2500);
    const auto rows = [&](int first, int last, const auto &body) {
        for (std::size_t p = std::size_t(first) * std::size_t(width);
             p < std::size_t(last) * std::size_t(width); ++p)
            body(p);
    };
    Scratch<float> mI(n), mII(n);
    forBands(height, [&](int first, int last) {
        rows(first, last, [&](std::size_t p) {
            mI[p] = L[p];
            mII[p] = L[p] * L[p];
        });
    });
    boxBlur(mI, width, height, r);
    boxBlur(mII, width, height, r);
    const float eps = 0.0016f * a + 0.0004f;
    // mI and mII become the coefficient planes a and b in place.
    forBands(height, [&](int first, int last) {
        rows(first, last, [&](std::size_t p) {
            const float var = std::max(0.0f, mII[p] - mI[p] * mI[p]);
            const float coefficient = var / (var + eps);
            // B is stored before A because both need the mean that mI still holds. Flat areas (var
            // far below eps) get a coefficient near 0 and take the mean; strong edges get one near
            // 1 and keep their value.
            mII[p] = mI[p] - coefficient * mI[p];
            mI[p] = coefficient;
        });
    });
    Scratch<float> &A = mI, &B = mII;
    boxBlur(A, width, height, r);
    boxBlur(B, width, height, r);
    for (auto &plane : chroma)
        boxBlur(plane, width, height, 3 * r);
    forBands(height, [&](int first, int last) {
        for (std::size_t p = std::size_t(first) * std::size_t(width);
             p < std::size_t(last) * std::size_t(width); ++p) {
            const float Y = L[p] * L[p];
            const float t = std::clamp((Y - 0.015625f) / 0.046875f, 0.0f, 1.0f);
            // A smooth step down from luminance 1/64 to 1/16: at 0.0390625, t is 0.5 and w is half
            // of a.
            const float w = a * (1.0f - t * t * (3.0f - 2.0f * t));
            if (!(w > 0))
                continue;
            // The same offset as in the first pass, so that ratio and chroma can be compared.
            const float g = Y + 0.00001f;
            const float q = std::max(0.0f, A[p] * L[p] + B[p]);
            const float Yn = Y + w * (q * q - Y);
            float *c = rgb.data() + p * 3;
            for (int k = 0; k < 3; ++k) {
                const float ratio = c[k] / g;
                const float blended = ratio + w * (chroma[k][p] - ratio);
                c[k] = std::max(0.0f, blended * Yn);
            }
        }
    });
}

} // namespace hdr
