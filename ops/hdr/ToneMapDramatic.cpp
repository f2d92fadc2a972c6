#include "ops/hdr/ToneMapDramatic.h"

#include "ops/hdr/PlaneHelpers.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>

namespace hdr {

namespace {

bool fits(const std::vector<float> &rgb, int width, int height)
{
    return width > 0 && height > 0 && rgb.size() >= std::size_t(width) * std::size_t(height) * 3;
}

float logLuminance(const float *c)
{
    float Y = luminance(c[0], c[1], c[2]);
    if (!std::isfinite(Y))
        Y = 0;
    return std::log2(std::max(0.0f, Y) + 0.00001f);
}

// The look of rgb written to out, three floats per pixel each. The log
// luminance of pixel p is kept at logY[p * step] until the last pass reads it.
// out may be rgb, and logY may be out with step 3: the last pass reads all a
// pixel needs before it writes the pixel, and nothing reads the pixel after.
void toneMap(const float *rgb, float *out, float *logY, std::size_t step, int width, int height,
             double strength, const std::function<void(double)> &progress)
{
    const float s = std::isnan(strength) ? 0.0f : float(std::clamp(strength, 0.0, 1.0));
    const std::size_t n = std::size_t(width) * std::size_t(height);
    // The two blurs of the log luminance take their first row pass straight
    // from its rows as they are made.
    const int M = std::max(width, height);
    const int fine = std::max(2, M / 160), coarse = std::max(4, M / 30);
    Scratch<float> B1(n), B2(n);
    forBands(height, [&](int first, int last) {
        firstRowMeans(
            width, first, last,
            [&](int y, float *row) {
                const std::size_t p0 = std::size_t(y) * std::size_t(width);
                for (int x = 0; x < width; ++x)
                    row[x] = logY[(p0 + std::size_t(x)) * step] =
                        logLuminance(rgb + (p0 + std::size_t(x)) * 3);
            },
            B1.data(), fine, B2.data(), coarse);
    });
    boxBlurAfterFirstRows(B1, width, height, fine);
    if (progress)
        progress(0.3);
    boxBlurAfterFirstRows(B2, width, height, coarse);
    if (progress)
        progress(0.6);
    // The three statistics of every seventh value of the coarse base.
    static constexpr double fractions[3] = {0.5, 0.01, 0.99};
    float stats[3];
    percentilesOf(B2.data(), n, 7, fractions, stats, 3);
    const float med = stats[0], p1 = stats[1], p99 = stats[2];
    const float D = p99 - p1;
    const float e = 4.0f / std::max(0.1f, D);
    const float c = std::clamp(e, 0.2f, 1.0f);
    const float k = 1.0f - (0.6f + 0.4f * s) * (1.0f - c);
    const float midDetail = 1.0f + 1.6f * s, fineDetail = 1.0f + 1.1f * s, saturation = 1.0f + 0.35f * s;
    forBands(height, [&](int first, int last) {
        for (std::size_t p = std::size_t(first) * std::size_t(width);
             p < std::size_t(last) * std::size_t(width); ++p) {
            const float *in = rgb + p * 3;
            const float L = logY[p * step];
            float t = (B2[p] - med) * k;
            t = t - 2.473931f;
            t = t + midDetail * (B1[p] - B2[p]);
            t = t + fineDetail * (L - B1[p]);
            const float gain = std::exp2(t) / std::max(0.000001f, std::exp2(L));
            float v[3];
            for (int ch = 0; ch < 3; ++ch)
                v[ch] = (in[ch] > 0 ? in[ch] : 0.0f) * gain;
            const float Y = maths::luminance<float>(v[0], v[1], v[2]);
            for (int ch = 0; ch < 3; ++ch) {
                float x = std::max(0.0f, saturation * (v[ch] - Y) + Y);
                if (x > 0.8f)
                    x = 0.8f + 0.2f * std::tanh((x - 0.8f) / 0.2f);
                out[p * 3 + std::size_t(ch)] = x;
            }
        }
    });
    if (progress)
        progress(1.0);
}

} // namespace

unset::Buffer<float> toneMapDramatic(const std::vector<float> &rgb, int width, int height, double strength,
                                     const std::function<void(double)> &progress)
{
    if (!fits(rgb, width, height))
        return {};
    // The output keeps each pixel's log luminance in its first value until
    // the pixel is written: no plane of its own is made.
    unset::Buffer<float> out(std::size_t(width) * std::size_t(height) * 3);
    toneMap(rgb.data(), out.data(), out.data(), 3, width, height, strength, progress);
    return out;
}

void toneMapDramaticInPlace(std::vector<float> &rgb, int width, int height, double strength,
                            const std::function<void(double)> &progress)
{
    if (!fits(rgb, width, height)) {
        rgb.clear();
        return;
    }
    const std::size_t n = std::size_t(width) * std::size_t(height);
    rgb.resize(n * 3);
    Scratch<float> logY(n);
    toneMap(rgb.data(), rgb.data(), logY.data(), 1, width, height, strength, progress);
}

} // namespace hdr
