/*
 * Fits an exposure scale and an optional logarithmic shoulder to a picture, then squeezes and
 * restores single pixels with them. fit comes first, and the same fitted object must serve both
 * directions, since both converters read its scale, knee, width and logSpan. The curve acts on the
 * largest channel and the other two follow by the same factor, which keeps the ratios between
 * them.
 */
#include "engine/render/SuperScaleTone.h"

#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr float kMidGrey = 0.18f;
constexpr float kCeiling = 32.0f;
constexpr float kFloor = 1e-6f;
constexpr float kHeadroom = 1.02f;

float clampScale(float s)
{
    return std::clamp(s, 1.0f / 64.0f, 64.0f);
}

using maths::srgbDecode;
using maths::srgbEncode;

} // namespace

SuperScaleTone SuperScaleTone::fit(std::span<const float> rgba, int width, int height)
{
    SuperScaleTone t;
    const std::size_t n = std::size_t(width) * std::size_t(height);
    if (n == 0)
        return t;
    // The percentiles work on a sample: 12,000,000 pixels give a step of 30 and 400,000 samples,
    // while below 800,000 pixels the step is 1.
    const std::size_t step = std::max<std::size_t>(1, n / 400000);
    std::vector<float> lum, top;
    for (std::size_t i = 0; i < n; i += step) {
        const float *p = &rgba[i * 4];
        lum.push_back(maths::luminance<float>(p[0], p[1], p[2]));
        top.push_back(std::max({p[0], p[1], p[2]}));
    }
    float peak = 0;
    // The peak reads the whole picture, because a sample could miss the brightest pixel. A NaN
    // stays once set: std::max keeps its first argument when the comparison is false.
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            const float v = rgba[i * 4 + std::size_t(c)];
            if (std::isnan(v)) {
                peak = NAN;
                break;
            }
            peak = std::max(peak, v);
        }

    std::nth_element(lum.begin(), lum.begin() + std::ptrdiff_t(lum.size() / 2), lum.end());
    float scale = clampScale(kMidGrey / std::max(kFloor, lum[lum.size() / 2]));
    const std::size_t at = std::min(top.size() - 1, std::size_t(double(top.size()) * 0.999));
    std::nth_element(top.begin(), top.begin() + std::ptrdiff_t(at), top.end());
    // Lowers the scale, as far as the clamp allows, until the 99.9th percentile of the channel
    // maxima is at most 32: with 100 there, a median scale of 2 falls to 0.32.
    scale = clampScale(std::min(kCeiling / std::max(kFloor, top[at]), scale));
    t.scale = scale;

    if (std::isfinite(peak)) {
        t.peak = peak * scale * kHeadroom;
        t.shoulder = t.peak > 1;
    } else {
        t.peak = 1;
        t.shoulder = false;
    }
    if (t.shoulder) {
        const double K = 1.0 - t.knee, Q = double(t.peak) - t.knee;
        double lo = 1e-6, hi = K;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            if (K > mid * std::log(Q / mid + 1))
                lo = mid;
            else
                hi = mid;
        }
        t.width = float((lo + hi) / 2);
        // Dividing by logSpan makes the curve end at 1 when the input equals peak.
        t.logSpan = std::log(float(Q) / t.width + 1.0f);
    }
    return t;
}

void SuperScaleTone::toNetwork(const float *rgb, float *out) const
{
    float v[3];
    for (int c = 0; c < 3; ++c) {
        const float s = rgb[c] * scale;
        v[c] = std::isfinite(s) && s >= 0 ? s : 0.0f;
    }
    const float p = std::max({v[0], v[1], v[2]});
    float r = 1;
    if (shoulder && p > knee) {
        // Only the curve's input is limited; r divides by p itself, so a value beyond the fitted
        // peak still lands at 1.
        const float x = std::min(peak, p);
        const float y = knee + (1 - knee) * std::log(1 + (x - knee) / width) / logSpan;
        r = y / p;
    } else if (p > 1) {
        r = 1 / p;
    }
    for (int c = 0; c < 3; ++c)
        out[c] = srgbEncode(v[c] * r);
}

void SuperScaleTone::toLinear(const float *srgb, float *out) const
{
    float d[3];
    for (int c = 0; c < 3; ++c) {
        const float v = std::isfinite(srgb[c]) ? std::clamp(srgb[c], 0.0f, 1.0f) : 0.0f;
        d[c] = srgbDecode(v);
    }
    const float m = std::max({d[0], d[1], d[2]});
    // For m = 1 the bracket gives width * (exp(logSpan) - 1) + knee, which is peak again.
    const float l =
        shoulder && m > knee ? (width * (std::exp((m - knee) / (1 - knee) * logSpan) - 1) + knee) / m : 1.0f;
    for (int c = 0; c < 3; ++c)
        out[c] = d[c] * l / scale;
}
