/*
 * Raises or lowers local contrast by splitting log2 luminance into an edge-keeping base and a
 * detail part, then scaling each pixel by an exposure factor made from the detail. The noise level
 * is measured once on the whole picture before the bands run, so that all bands share the same
 * thresholds. Inside a band, a guided filter with the picture as its own guide gives the base
 * through two rounds of box means.
 */
#include "engine/colour/LocalContrast.h"

#include "engine/colour/BandCopies.h"
#include "engine/colour/BoxBlur.h"
#include "engine/colour/Plane.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// log2 luminance; a pixel whose luminance is not finite counts as black, so
// one bad pixel neither spoils the filters of its band nor the medians.
float logLuminance(const float *p)
{
    const float y = 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2];
    // The offset keeps the log of black finite, at about -8.97.
    return std::log2((std::isfinite(y) ? std::max(y, 0.0f) : 0.0f) + 0.002f);
}

// Reorders the values, which must not be empty; for an even number of them it returns the upper of
// the two middle ones.
float median(std::vector<float> &values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Estimates noise from how far a pixel's log luminance lies from the mean of its left and right
// neighbours. Taking the median keeps a minority of edges and texture from raising the estimate.
float noiseLevel(const float *rgba, int width, int height)
{
    std::vector<float> e;
    const int step = std::max(1, height / 300);
    for (int y = 0; y < height; y += step) {
        const float *row = rgba + std::size_t(y) * std::size_t(width) * 4;
        for (int x = 1; x < width - 1; x += 3)
            e.push_back(std::fabs(logLuminance(row + std::size_t(x) * 4) -
                                  0.5f * (logLuminance(row + std::size_t(x - 1) * 4) +
                                          logLuminance(row + std::size_t(x + 1) * 4))));
    }
    // A picture less than three pixels wide yields no samples.
    if (e.empty())
        return 0.02f;
    return std::clamp(1.2f * median(e), 0.005f, 0.25f);
}

float smoothWeight(float u)
{
    return u * u * (3 - 2 * u);
}

} // namespace

// Looks at roughly 40000 evenly spaced pixels: 24 million pixels give a step of 600. The value for
// an empty picture is the same one localContrastCore uses when its key is not finite.
double medianLogLuminance(const float *rgba, int width, int height)
{
    if (!rgba || width <= 0 || height <= 0)
        return -2.473931188332412;
    const std::int64_t n = std::int64_t(width) * height;
    const std::int64_t step = std::max<std::int64_t>(1, n / 40000);
    std::vector<float> l;
    l.reserve(std::size_t(n / step + 1));
    for (std::int64_t i = 0; i < n; i += step)
        l.push_back(logLuminance(rgba + i * 4));
    return median(l);
}

// If in is smaller than width times rows, out is resized but receives no means.
void boxMeanPlane(const std::vector<float> &in, std::vector<float> &out, int width, int rows, int radius)
{
    out.resize(in.size());
    if (width <= 0 || rows <= 0 || in.size() < std::size_t(width) * std::size_t(rows))
        return;
    std::vector<float> across(in.size());
    boxMean(in.data(), across.data(), out.data(), width, rows, radius);
}

void localContrastCore(const LocalContrastPass &pass, float gain, float *rgba, int width, int height,
                       double key)
{
    if (!rgba || width <= 0 || height <= 0 || !std::isfinite(gain) || gain == 0)
        return;
    const float noise = noiseLevel(rgba, width, height);
    // Noisier pictures get a wider smoothing before the filter: noise 0.05 gives ceil(0.75) = 1,
    // and the threshold t falls to 0.05 / 3, as a box of side 3 cuts independent noise about
    // threefold.
    const int n = std::clamp(int(std::ceil((noise / 0.02f - 1) * 0.5f)), 0, 3);
    const float t = noise / float(2 * n + 1);
    const int radius = std::max(pass.radius, 1);
    const float keyEv = float(std::isfinite(key) ? key : -2.473931188332412);
    // The two rounds of box means reach 2 * radius rows and the smoothing at most 3 more, so the
    // margin covers them all. The band height below is at least one row more than the margin, as
    // the delayed write-back of runInBandCopies needs.
    const int margin = 2 * radius + 5;
    const int bandHeight = std::max(2 * radius, 250) + 6;

    // Planes per running band, kept from band to band.
    struct Planes {
        Plane L, I, II, mI, mII, across;
    };
    // One set for each of the 4 threads passed below; the slot index relies on the two numbers
    // agreeing.
    std::vector<Planes> slots(4);
    runInBandCopies(rgba, width, height, bandHeight, margin, 4,
                    [&](float *copy, int rows, int own, int ownRows, int slot) {
                        const std::size_t w = std::size_t(width), size = w * std::size_t(rows);
                        Planes &p = slots[std::size_t(slot)];
                        for (Plane *plane : {&p.L, &p.I, &p.II, &p.mI, &p.mII, &p.across})
                            plane->reserveUninitialised(size);
                        float *L = p.L.data(), *II = p.II.data(), *mI = p.mI.data(), *mII = p.mII.data();
                        float *across = p.across.data();
                        for (std::size_t i = 0; i < size; ++i)
                            L[i] = logLuminance(copy + i * 4);
                        float *I = L;
                        if (n > 0) {
                            I = p.I.data();
                            boxMean(L, across, I, width, rows, n);
                        }
                        for (std::size_t i = 0; i < size; ++i)
                            II[i] = I[i] * I[i];
                        boxMean(I, across, mI, width, rows, radius);
                        boxMean(II, across, mII, width, rows, radius);
                        float *a = n > 0 ? L : p.I.data(), *b = II; // free by now
                        for (std::size_t i = 0; i < size; ++i) {
                            // Rounding can push the difference slightly below zero in flat areas.
                            const float var = std::max(mII[i] - mI[i] * mI[i], 0.0f);
                            // Where variance is far below epsilon, a nears 0 and the base is the
                            // local mean; at strong edges a nears 1 and the base follows the edge,
                            // which limits halos.
                            a[i] = var / (pass.epsilon + var);
                            b[i] = mI[i] - a[i] * mI[i];
                        }
                        float *mA = mI, *mB = mII;
                        boxMean(a, across, mA, width, rows, radius);
                        boxMean(b, across, mB, width, rows, radius);
                        const float span = pass.outerEv - pass.innerEv;
                        for (std::size_t i = std::size_t(own) * w; i < std::size_t(own + ownRows) * w; ++i) {
                            const float base = mA[i] * I[i] + mB[i];
                            float d = std::clamp(I[i] - base, -1.0f, 1.0f);
                            // Detail below t is dropped as noise and detail above 3t passes whole;
                            // at 2t half of it remains.
                            const float u = std::clamp((std::fabs(d) - t) / (3 * t - t), 0.0f, 1.0f);
                            d *= smoothWeight(u);
                            if (pass.fineCoring) {
                                const float u2 = std::clamp((std::fabs(d) - 0.04f) / 0.26000002f, 0.0f, 1.0f);
                                d *= smoothWeight(u2);
                            }
                            const float v = std::clamp(
                                (std::fabs(base - keyEv - pass.centerEv) - pass.innerEv) / span, 0.0f, 1.0f);
                            // Full effect while the base lies within innerEv of the key plus
                            // centerEv, fading to none at outerEv.
                            const float weight = 1 - smoothWeight(v);
                            const float f =
                                std::exp2(pass.limitEv * std::tanh(weight * d * gain / pass.limitEv));
                            // The tanh keeps the change within limitEv either way: with a limit of
                            // 1, a wish of 0.5 becomes 0.46 EV, a factor of about 1.38. One factor
                            // for three channels keeps their ratios.
                            float *q = copy + i * 4;
                            q[0] *= f, q[1] *= f, q[2] *= f;
                        }
                    });
}
