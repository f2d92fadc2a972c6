#include "engine/detail/Defringe.h"

#include "engine/detail/DefringeSettings.h"
#include "engine/detail/DefringeWork.h"
#include "engine/detail/Luminance.h"
#include "engine/detail/PlaneFilters.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kLeastBand = 256;
constexpr int kMostThreads = 16;
constexpr int64_t kBudget = int64_t(1) << 30;
constexpr int64_t kBytesPerPixel = 64;

int fringeRadius(int longSide)
{
    return defringeuse::scaledRadius(longSide, 1500);
}

// Hue in degrees from clamped channels, as in HSV.
float hueOf(float r, float g, float b, float mx, float mn)
{
    if (mx == mn)
        return 0.0f;
    float h;
    if (mx == r) {
        // With finite channels the quotient lies in [-1, 1], where the
        // remainder by 6 is the quotient itself.
        const float q = (g - b) / (mx - mn);
        h = 60.0f * (std::fabs(q) < 6.0f ? q : std::fmod(q, 6.0f));
    } else if (mx == g)
        h = 60.0f * ((b - r) / (mx - mn) + 2.0f);
    else
        h = 60.0f * ((r - g) / (mx - mn) + 4.0f);
    return h < 0.0f ? h + 360.0f : h;
}

float hueWeight(float hue, float centre, float amount)
{
    if (!(amount > 0.0f))
        return 0.0f;
    const float d = std::fabs(hue - centre);
    return 1.0f - smoothstep(20.0f, 45.0f, std::min(d, 360.0f - d));
}

float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// The fringe removal of one band: new band rows from the working buffer.
void removeFringes(const Defringe &d, const float *buffer, int width, int rows, int bandFirst, int bandRows,
                   int longSide, float *band, DefringeWork &work)
{
    const int A = fringeRadius(longSide);
    const size_t w = size_t(width), count = w * size_t(rows);
    float *hi = fitted(work.hi, count), *lo = fitted(work.lo, count);
    for (size_t i = 0; i < count; ++i)
        hi[i] = std::max(0.0f, finiteOrZero(luminanceOf(buffer + i * 4)));
    planeBoxMean(hi, width, rows, 1, work.scratch);
    for (size_t i = 0; i < count; ++i)
        lo[i] = hi[i] = std::log2(hi[i] + 0.01f);
    planeMinMax(hi, width, rows, 2 * A, true, work.scratch);
    planeMinMax(lo, width, rows, 2 * A, false, work.scratch);

    const float purpleCentre = float(285.0 + 0.6 * defringeuse::clampedOr(d.purpleHue, -50.0, 50.0, 0.0));
    const float greenCentre = float(120.0 + 0.6 * defringeuse::clampedOr(d.greenHue, -50.0, 50.0, 0.0));
    const float pa = float(defringeuse::clampedOr(d.purpleAmount, 0.0, 100.0, 0.0) / 100.0);
    const float ga = float(defringeuse::clampedOr(d.greenAmount, 0.0, 100.0, 0.0) / 100.0);

    // The strength plane reuses the minimum's storage once it is read.
    float *strength = lo;
    float *keep = fitted(work.keep, count);
    float *ratio[3] = {fitted(work.ratio[0], count), fitted(work.ratio[1], count),
                       fitted(work.ratio[2], count)};
    // First every pixel as if it looked like no fringe (c = 0), in a loop
    // that vectorises; then the few with an edge-and-colour factor above 0
    // again, with their hue.
    float *r0 = ratio[0], *r1 = ratio[1], *r2 = ratio[2];
#pragma omp simd
    for (size_t i = 0; i < count; ++i) {
        const float *p = buffer + i * 4;
        const float rc = std::max(0.0f, p[0]), gc = std::max(0.0f, p[1]), bc = std::max(0.0f, p[2]);
        const float y = luminanceOf(p);
        const bool lit = y > 1e-6f;
        const float q0 = std::min(4.0f, rc / y), q1 = std::min(4.0f, gc / y), q2 = std::min(4.0f, bc / y);
        keep[i] = lit ? 1.0f : 0.0f;
        r0[i] = lit ? q0 : 0.0f;
        r1[i] = lit ? q1 : 0.0f;
        r2[i] = lit ? q2 : 0.0f;
    }
    for (size_t i = 0; i < count; ++i) {
        const float *p = buffer + i * 4;
        const float rc = std::max(0.0f, p[0]), gc = std::max(0.0f, p[1]), bc = std::max(0.0f, p[2]);
        const float y = luminanceOf(p);
        const float mx = std::max({rc, gc, bc});
        // The strength takes the minimum's place once that is read.
        const float contrast = hi[i] - lo[i];
        strength[i] = 0.0f;
        if (!(y > 1e-6f && mx > 1e-6f))
            continue;
        const float mn = std::min({rc, gc, bc});
        const float saturation = (mx - mn) / mx;
        const float g = smoothstep(0.06f, 0.25f, saturation) * smoothstep(1.0f, 2.5f, contrast);
        // Most pixels are grey or away from edges: their factor is 0, and
        // with finite channels (which a factor of exactly 0 implies) so are
        // both products, whatever the hue.
        if (g == 0.0f)
            continue;
        const float hue = hueOf(rc, gc, bc, mx, mn);
        const float pw = hueWeight(hue, purpleCentre, pa);
        const float gw = hueWeight(hue, greenCentre, ga);
        const float c = std::max(pw, gw) * g;
        const float k = 1.0f - c;
        strength[i] = std::max(pw * pa, gw * ga) * g;
        keep[i] = k;
        const float channels[3] = {rc, gc, bc};
        for (int ch = 0; ch < 3; ++ch)
            ratio[ch][i] = std::min(4.0f, channels[ch] / y) * k;
    }
    planeBoxMean(keep, width, rows, 3 * A, work.scratch);
    for (float *plane : ratio)
        planeBoxMean(plane, width, rows, 3 * A, work.scratch);

    for (int y = 0; y < bandRows; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t k = size_t(bandFirst + y) * w + size_t(x);
            float *out = band + (size_t(y) * w + size_t(x)) * 4;
            const float *in = buffer + k * 4;
            std::copy_n(in, 4, out);
            if (!(strength[k] > 0.0f))
                continue;
            const float kb = keep[k];
            const float s = strength[k] * smoothstep(0.35f, 0.7f, kb);
            if (!(s > 0.0f))
                continue;
            const float lum = luminanceOf(in);
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = in[ch] + (ratio[ch][k] / kb * lum - in[ch]) * s;
        }
}

} // namespace

int defringeMargin(int longSide)
{
    const int A = fringeRadius(longSide);
    const int E = defringeuse::scaledRadius(11LL * longSide, 6000);
    return std::max(14 * A + 1, E + 2 * std::max(1, E / 2)) + 2;
}

int defringeThreadCount(int width, int height, int longSide)
{
    const int margin = defringeMargin(longSide);
    const int bandHeight = std::max(kLeastBand, margin + 1);
    const int64_t bands = std::max<int64_t>(1, (int64_t(height) + bandHeight - 1) / bandHeight);
    const int64_t perThread =
        std::max<int64_t>(1, int64_t(width) * (int64_t(bandHeight) + 2 * int64_t(margin)) * kBytesPerPixel);
    const int64_t affordable = kBudget / perThread;
    return int(
        std::clamp<int64_t>(std::min({int64_t(workers::poolSize()), affordable, bands}), 1, kMostThreads));
}

void applyDefringe(const Defringe &defringe, float *pixels, int width, int height, int longSide)
{
    const bool fringes = defringe.purpleAmount > 0 || defringe.greenAmount > 0;
    const bool edges = defringe.edgeHalo > 0 || defringe.edgeColor > 0;
    if (width <= 0 || height <= 0 || !(fringes || edges))
        return;
    const int margin = defringeMargin(longSide);
    const int bandHeight = std::max(kLeastBand, margin + 1);
    const int bands = int((int64_t(height) + bandHeight - 1) / bandHeight);
    const size_t rowFloats = size_t(width) * 4;

    // Every band reads its rows and up to a margin of rows round it straight
    // from the picture, unchanged: the rows that a neighbouring band reads
    // (those within a margin of a band's boundary) keep their old values
    // until every band is done, their new values held aside meanwhile. Only
    // neighbours reach into a band, which is always more than a margin high
    // but for the last one.
    struct Band {
        int first, last;         // rows [first, last)
        int above, below;        // context rows
        int heldTop, heldBottom; // new rows held aside at each end
        size_t held;             // where they are held, in rows
    };
    std::vector<Band> plan(static_cast<size_t>(bands));
    size_t heldRows = 0;
    for (int b = 0; b < bands; ++b) {
        Band &band = plan[size_t(b)];
        band.first = b * bandHeight;
        band.last = int(std::min<int64_t>(int64_t(band.first) + bandHeight, height));
        band.above = std::min(margin, band.first);
        band.below = std::min(margin, height - band.last);
        const int own = band.last - band.first;
        band.heldTop = b > 0 ? std::min(margin, own) : 0;
        band.heldBottom = b + 1 < bands ? std::min(margin, own - band.heldTop) : 0;
        band.held = heldRows;
        heldRows += size_t(band.heldTop + band.heldBottom);
    }
    Unset<float> heldBack;
    float *held = fitted(heldBack, heldRows * rowFloats);

    const int threads = defringeThreadCount(width, height, longSide);
    // Each worker takes a run of bands and reuses its planes through them;
    // the bands' results do not depend on who runs them.
    workers::forPieces(bands, threads, threads, [&](int firstBand, int lastBand) {
        DefringeWork work;
        for (int b = firstBand; b < lastBand; ++b) {
            const Band &c = plan[size_t(b)];
            const int own = c.last - c.first, rows = c.above + own + c.below;
            const float *buffer = pixels + size_t(c.first - c.above) * rowFloats;
            float *band = fitted(work.band, size_t(own) * rowFloats);
            if (fringes)
                removeFringes(defringe, buffer, width, rows, c.above, own, longSide, band, work);
            else
                std::copy_n(buffer + size_t(c.above) * rowFloats, size_t(own) * rowFloats, band);
            if (edges)
                cleanEdges(defringe, buffer, width, rows, c.above, own, longSide, band, work);
            const int middle = own - c.heldTop - c.heldBottom;
            float *aside = held + c.held * rowFloats;
            std::copy_n(band, size_t(c.heldTop) * rowFloats, aside);
            std::copy_n(band + size_t(c.heldTop) * rowFloats, size_t(middle) * rowFloats,
                        pixels + size_t(c.first + c.heldTop) * rowFloats);
            std::copy_n(band + size_t(c.heldTop + middle) * rowFloats, size_t(c.heldBottom) * rowFloats,
                        aside + size_t(c.heldTop) * rowFloats);
        }
    });
    workers::forPieces(bands, bands, 0, [&](int firstBand, int lastBand) {
        for (int b = firstBand; b < lastBand; ++b) {
            const Band &c = plan[size_t(b)];
            const float *aside = held + c.held * rowFloats;
            std::copy_n(aside, size_t(c.heldTop) * rowFloats, pixels + size_t(c.first) * rowFloats);
            std::copy_n(aside + size_t(c.heldTop) * rowFloats, size_t(c.heldBottom) * rowFloats,
                        pixels + size_t(c.last - c.heldBottom) * rowFloats);
        }
    });
}
