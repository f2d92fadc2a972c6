/*
 * Measures the log-luminance range of a picture and uses it to spread tones away from the median
 * or draw them together. The two halves are separate so that one measured range can serve several
 * calls on pixel data. Pixels are scaled in place by one factor per pixel, which keeps the ratios
 * between their first three channels.
 */
#include "ops/tone/RangeStep.h"

#include "ops/tone/Luminance.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace dynrange {

LogRange rangeOf(const float *rgba, int width, int height)
{
    const std::int64_t n = std::int64_t(std::max(width, 0)) * std::int64_t(std::max(height, 0));
    // One million pixels give a step of 16 and 62,500 samples; below 120,000 pixels the step is 1
    // and every pixel is read.
    std::int64_t step = n / 60000;
    if (step == 0)
        step = 1;
    std::vector<float> samples;
    if (rgba)
        for (std::int64_t i = 0; i < n; i += step)
            samples.push_back(std::log2(usableLuminance(rgba + i * 4) + 0.0001f));
    if (samples.size() < 16)
        return {};
    const std::size_t count = samples.size();
    // Reorders the shared samples on each call, which is harmless because a rank does not depend
    // on their order.
    auto kth = [&](double q) {
        const std::size_t k = std::min(count - 1, std::size_t(q * double(count - 1)));
        std::nth_element(samples.begin(), samples.begin() + long(k), samples.end());
        return samples[k];
    };
    LogRange r;
    r.median = kth(0.5);
    const float p2 = kth(0.02), p98 = kth(0.98);
    r.low = std::min(r.median - 0.5f, p2);
    r.high = std::max(r.median + 0.5f, p98);
    return r;
}

void applyRange(double amount, const LogRange &range, float *rgba, int width, int height, double clipLevel)
{
    if (width < 1 || height < 1 || amount == 0 || std::isnan(amount) || !rgba)
        return;
    const double a = std::clamp(amount / 100, -1.0, 1.0);
    const float clip = std::isfinite(clipLevel) ? float(std::clamp(clipLevel, -1e6, 1e6)) : 0.0f;
    const float upper = std::max(range.median + 0.5f, std::min(clip - 0.4f, range.high));
    double s;
    if (a > 0)
        s = std::clamp(std::clamp(8.0 / std::max(1.0f, upper - range.low), 0.5, 1.6) * a, 0.0, 0.9);
    else
        s = std::max(-0.9, 0.8 * a);
    const float strength = float(s);
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    for (std::size_t i = 0; i < pixels; ++i) {
        float *p = rgba + i * 4;
        const float y = std::max(maths::luminance<float>(p[0], p[1], p[2]), 0.0f);
        if (!(y > 1e-7f))
            continue;
        const float h = std::log2(y + 0.0001f) - range.median;
        const float l = h < 0 ? range.median - range.low : upper - range.median;
        if (!(std::abs(h) < l) || l <= 0)
            continue;
        const float w = h < 0 ? 0.32f : 0.2f;
        // The sine is 0 at the median and at both ends, so the change fades out there and joins
        // the untouched tones without a step. With strength 0.4 and l = 4, a tone 2 stops above
        // the median rises by 0.32 stops, a factor of about 1.25.
        const float r = std::exp2(std::sin(3.1415927f * h / l) * w * strength * l);
        p[0] *= r;
        p[1] *= r;
        p[2] *= r;
    }
}

} // namespace dynrange
