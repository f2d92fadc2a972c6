/*
 * Measures log2 luminance on a sparse sample of pixels and turns three percentiles into settings.
 * The median fixes the exposure; the bright and dark ends, shifted by it, drive the rest through
 * clamped straight lines.
 */
#include "ops/hdr/AutoTone.h"

#include "ops/hdr/PlaneHelpers.h"

#include <algorithm>
#include <cmath>

namespace hdr {

HdrAutoSettings hdrAutoTone(const std::vector<float> &rgb, int width, int height)
{
    HdrAutoSettings s;
    if (width <= 0 || height <= 0)
        return s;
    // A buffer shorter than width x height lowers the count, so no read passes its end.
    const std::size_t n = std::min(std::size_t(width) * std::size_t(height), rgb.size() / 3);
    if (n == 0)
        return s;
    std::vector<float> samples;
    samples.reserve(n / 11 + 1);
    for (std::size_t p = 0; p < n; p += 11) {
        const float *c = rgb.data() + p * 3;
        float Y = luminance(c[0], c[1], c[2]);
        if (!std::isfinite(Y))
            Y = 0;
        // The offset keeps black finite, at about -13.3 stops.
        samples.push_back(std::log2(std::max(0.0f, Y) + 0.0001f));
    }
    const double m = percentileOf(samples, 0.5, 1);
    const double hi = percentileOf(samples, 0.995, 1);
    const double lo = percentileOf(samples, 0.02, 1);
    // A median luminance of 0.18 gives m near -2.47 and E near -0.6.
    const double E = std::clamp(-3.0739311883324123 - m, -2.5, 2.5);
    // Stops above 1.0 after exposure: H = 0 gives highlights -48, H = 1 gives -66.
    const double H = hi + E;
    // Stops from 18 % grey down to the exposed dark end.
    const double S = -2.473931188332412 - (lo + E);
    s.exposure = E;
    s.highlights = -std::clamp(48 + 18 * H, 30.0, 95.0);
    s.shadows = std::clamp(10 + 7 * (S - 2.5), 5.0, 50.0);
    s.whites = std::clamp(1.5 * H - 2, -10.0, 15.0);
    s.blacks = -std::clamp(16 + 3 * (S - 3), 10.0, 30.0);
    s.contrast = std::clamp(15 + 3 * H, 15.0, 28.0);
    s.midHighlights = std::clamp(12 + 5 * H, 10.0, 30.0);
    s.highlightsRange = std::clamp(55 - 3 * H, 40.0, 55.0);
    s.edgeCleanup = 0;
    return s;
}

HdrTone::Values hdrToneFromAuto(const HdrAutoSettings &settings)
{
    HdrTone::Values v;
    v.exposure = settings.exposure;
    v.contrast = settings.contrast;
    v.highlights = settings.highlights;
    v.highlightsRange = settings.highlightsRange;
    v.shadows = settings.shadows;
    v.whites = settings.whites;
    v.midHighlights = settings.midHighlights;
    v.blacks = settings.blacks;
    return v;
}

} // namespace hdr
