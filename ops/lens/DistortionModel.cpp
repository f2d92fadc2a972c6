// The radial models, the zoom that keeps the frame filled and the sampled
// curve's table.

#include "ops/lens/Distortion.h"

#include <algorithm>
#include <cmath>

namespace lens {

float Distortion::factor(float u) const
{
    switch (model) {
    case 1:
        return (1.0f + k2 * u * u + k3 * u * u * u + k4 * u * u * u * u) / (1.0f + k1);
    case 2:
        return 1.0f - k1 + k1 * u * u;
    case 3:
        return 1.0f + k1 * u * u + k2 * u * u * u * u;
    case 4:
        return k1 * u * u * u + k2 * u * u + k3 * u + 1.0f - k1 - k2 - k3;
    case 5: {
        if (samples.empty())
            return 1.0f;
        const float t = u / sampleStep;
        // Clamped before the conversion: a NaN or a far radius takes the last sample.
        if (!(t >= 0.0f))
            return samples.front();
        if (!(t < float(samples.size())))
            return samples.back();
        const auto i = size_t(t);
        if (i + 1 < samples.size())
            return samples[i] + (t - float(i)) * (samples[i + 1] - samples[i]);
        return samples.back();
    }
    default:
        return 1.0f;
    }
}

// Both the radius and the result are divided by the zoom, so an undistorted picture at scale 2
// sends a distance of 100 to 50. Models outside 1 to 5 have no radial curve and get the zoom
// alone.
float Distortion::radialFactor(float rho) const
{
    if (model < 1 || model > 5)
        return 1.0f / scale;
    return factor(rho / (radius * scale)) / scale;
}

float autoScale(Distortion d, int width, int height)
{
    const float a = float(std::min(width, height) - 1) / 2.0f;
    // The distance from the half short side to the half diagonal; for 6000 x 4000, a is 1999.5 and
    // b about 1605.4.
    const float b = std::hypot(float(width - 1), float(height - 1)) / 2.0f - a;
    const auto M = [&](float s) {
        d.scale = s;
        float most = 0.0f;
        for (int i = 0; i <= 256; ++i)
            most = std::max(most, d.radialFactor(a + b * float(i) / 256.0f));
        return most;
    };
    // The bisection needs a factor above 1 at zoom 0.5 and at most 1 at zoom 2; without that
    // bracket the zoom stays 1.
    if (M(0.5f) <= 1.0f || M(2.0f) > 1.0f)
        return 1.0f;
    float lo = 0.5f, hi = 2.0f;
    for (int i = 0; i < 40; ++i) {
        const float mid = (lo + hi) / 2.0f;
        (M(mid) > 1.0f ? lo : hi) = mid;
    }
    // hi has stayed on the side where the factor is at most 1, so it is returned rather than lo.
    return hi;
}

void tabulate(Distortion &d, const std::function<double(double)> &curve)
{
    d.model = 5;
    // With 4095 intervals the last of the 4096 samples falls on radius 2.
    d.sampleStep = 2.0f / 4095.0f;
    d.samples.resize(4096);
    for (int j = 0; j < 4096; ++j)
        d.samples[size_t(j)] = float(curve(double(j) * double(d.sampleStep)));
}

} // namespace lens
