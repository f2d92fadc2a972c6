#include "ops/colour/LocalContrast.h"

#include "ops/colour/BandFactors.h"
#include "ops/colour/BoxBlur.h"
#include "ops/colour/Exp2Log2.h"
#include "ops/colour/PixelMath.h"
#include "ops/colour/Plane.h"
#include "ops/colour/WideLoops.h"
#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

[[gnu::always_inline]] inline float smoothWeight(float u)
{
    return maths::smoothCubic(u);
}

// log2 luminance; a pixel whose luminance is not finite counts as black, so
// one bad pixel neither spoils the filters of its band nor the medians.
[[gnu::always_inline]] inline float logLuminance(const float *p)
{
    const float y = maths::luminance<float>(p[0], p[1], p[2]);
    return log2Fast((std::isfinite(y) ? pixel::atLeast0(y) : 0.0f) + 0.002f);
}

// log luminance of pixels [0, count).
HALVEX_WIDE_LOOPS void logLuminances(const float *rgba, float *L, std::size_t count)
{
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i)
        L[i] = logLuminance(rgba + i * 4);
}

// The guided filter's a and b from the box means of I and I^2.
HALVEX_WIDE_LOOPS void guideCoefficients(const float *mI, const float *mII, float epsilon, float *a, float *b,
                                         std::size_t count)
{
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const float var = pixel::atLeast0(mII[i] - mI[i] * mI[i]);
        a[i] = var / (epsilon + var);
        b[i] = mI[i] - a[i] * mI[i];
    }
}

// What the per-pixel step reads of a pass, as plain values.
struct DetailStep {
    float gain, t, keyEv, limitEv, centerEv, innerEv, span;
    bool fine;
};

// The weighted detail of one pixel: all of the exposure change but its gain
// and soft limit. fine is 1 or 0, a float so that the choice vectorises.
inline float weightedDetail(const DetailStep &k, float fine, float I, float mA, float mB)
{
    const float base = mA * I + mB;
    float d = pixel::clamp(I - base, -1.0f, 1.0f);
    const float u = pixel::clamp((std::fabs(d) - k.t) / (3 * k.t - k.t), 0.0f, 1.0f);
    d *= smoothWeight(u);
    const float u2 = pixel::clamp((std::fabs(d) - 0.04f) / 0.26000002f, 0.0f, 1.0f);
    d *= fine > 0 ? smoothWeight(u2) : 1.0f;
    const float v = pixel::clamp((std::fabs(base - k.keyEv - k.centerEv) - k.innerEv) / k.span, 0.0f, 1.0f);
    const float weight = 1 - smoothWeight(v);
    return weight * d;
}

// The exposure factors of pixels [from, to) of the band's planes.
HALVEX_WIDE_LOOPS void detailFactors(const DetailStep k, const float *I, const float *mA, const float *mB,
                                     float *factors, std::size_t from, std::size_t to)
{
    const float gain = k.gain, limitEv = k.limitEv;
    const float fine = k.fine ? 1.0f : 0.0f;
#pragma omp simd
    for (std::size_t i = from; i < to; ++i)
        factors[i - from] = exp2Fast(limitEv * tanhFast(weightedDetail(k, fine, I[i], mA[i], mB[i]) * gain / limitEv));
}

// The weighted detail of pixels [from, to) of the band's planes, as
// detailFactors works it out.
HALVEX_WIDE_LOOPS void detailWeights(const DetailStep k, const float *I, const float *mA, const float *mB,
                                     float *weighted, std::size_t from, std::size_t to)
{
    const float fine = k.fine ? 1.0f : 0.0f;
#pragma omp simd
    for (std::size_t i = from; i < to; ++i)
        weighted[i - from] = weightedDetail(k, fine, I[i], mA[i], mB[i]);
}

// The exposure factors of `count` weighted details: the same bits as
// detailFactors, whose product weight * d * gain rounds weight * d first.
HALVEX_WIDE_LOOPS void weightedFactors(float gain, float limitEv, const float *weighted, float *factors,
                                       std::size_t count)
{
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i)
        factors[i] = exp2Fast(limitEv * tanhFast(weighted[i] * gain / limitEv));
}

float median(std::vector<float> &values)
{
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

float noiseLevel(const float *rgba, int width, int height)
{
    // Every sampled row gives the same number of samples, each to its own
    // place, so the rows split over the workers (the clarity drag's full
    // syncs wait for this) and the list is as one pass makes it.
    const int step = std::max(1, height / 300);
    const int rows = (height + step - 1) / step;
    const std::size_t perRow = width > 2 ? std::size_t(width) / 3 : 0; // x = 1, 4, 7, ... < width - 1
    std::vector<float> e(std::size_t(rows) * perRow);
    workers::forThreadPieces(perRow > 0 ? rows : 0, 0, 16, [&](int first, int last) {
        for (int k = first; k < last; ++k) {
            const float *row = rgba + std::size_t(k) * std::size_t(step) * std::size_t(width) * 4;
            float *out = e.data() + std::size_t(k) * perRow;
            for (int x = 1; x < width - 1; x += 3)
                *out++ = std::fabs(logLuminance(row + std::size_t(x) * 4) -
                                   0.5f * (logLuminance(row + std::size_t(x - 1) * 4) +
                                           logLuminance(row + std::size_t(x + 1) * 4)));
        }
    });
    if (e.empty())
        return 0.02f;
    return std::clamp(1.2f * median(e), 0.005f, 0.25f);
}

} // namespace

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

void boxMeanPlane(const std::vector<float> &in, std::vector<float> &out, int width, int rows, int radius)
{
    out.resize(in.size());
    if (width <= 0 || rows <= 0 || in.size() < std::size_t(width) * std::size_t(rows))
        return;
    std::vector<float> across(in.size());
    boxMean(in.data(), across.data(), out.data(), width, rows, radius);
}

namespace {

// The scratch planes of one running band, and below how many floats of them
// a team of bands runs together whatever its reach (the previews a slider
// drag renders).
constexpr int kBandPlanes = 6;
constexpr std::size_t kPlanesAlone = std::size_t(64) << 20;
struct BandPlanes {
    Plane L, I, II, mI, mII, across;
};

// The guide of one band of `count` rows: I (the smoothed log luminance) and
// mA, mB, the box means of the guided filter's a and b, in the band's planes.
struct BandGuide {
    const float *I, *mA, *mB;
};

// Runs body(from, to) over [0, count) values: on the calling thread, or
// spread over the pool for a band that runs alone. Every value depends on
// its own place alone, so any split gives the same bits.
template <typename Body> void overValues(bool spread, std::size_t count, const Body &body)
{
    if (!spread) {
        body(std::size_t(0), count);
        return;
    }
    const int team = workers::poolSizeUpTo(16);
    workers::forSpans(count, team, team, body);
}

BandGuide guideBand(const float *rows, int width, int count, int n, int radius, float epsilon, BandPlanes &p,
                    std::size_t largest, bool spread)
{
    const std::size_t size = std::size_t(width) * std::size_t(count);
    for (Plane *plane : {&p.L, &p.I, &p.II, &p.mI, &p.mII, &p.across})
        plane->reserveUninitialised(largest);
    float *L = p.L.data(), *II = p.II.data(), *mI = p.mI.data(), *mII = p.mII.data();
    float *across = p.across.data();
    const auto mean = spread ? boxMeanOnPool : boxMean;
    overValues(spread, size, [&](std::size_t from, std::size_t to) {
        logLuminances(rows + from * 4, L + from, to - from);
    });
    float *I = L;
    if (n > 0) {
        I = p.I.data();
        mean(L, across, I, width, count, n);
    }
    overValues(spread, size, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            II[i] = I[i] * I[i];
    });
    mean(I, across, mI, width, count, radius);
    mean(II, across, mII, width, count, radius);
    float *a = n > 0 ? L : p.I.data(), *b = II; // free by now
    overValues(spread, size, [&](std::size_t from, std::size_t to) {
        guideCoefficients(mI + from, mII + from, epsilon, a + from, b + from, to - from);
    });
    float *mA = mI, *mB = mII;
    mean(a, across, mA, width, count, radius);
    mean(b, across, mB, width, count, radius);
    return {I, mA, mB};
}

float keyEvOf(double key)
{
    return float(std::isfinite(key) ? key : -2.473931188332412);
}

DetailStep detailStepOf(const LocalContrastPass &pass, float gain, float t, double key)
{
    return {gain,
            t,
            keyEvOf(key),
            pass.limitEv,
            pass.centerEv,
            pass.innerEv,
            pass.outerEv - pass.innerEv,
            pass.fineCoring};
}

} // namespace

bool LocalContrastGuide::fits(const LocalContrastPass &p, int w, int h, double key) const
{
    const std::size_t floats = std::size_t(std::max(w, 0)) * std::size_t(std::max(h, 0));
    return width == w && height == h && pass.radius == std::max(p.radius, 1) && pass.epsilon == p.epsilon &&
           pass.innerEv == p.innerEv && pass.outerEv == p.outerEv && pass.centerEv == p.centerEv &&
           pass.fineCoring == p.fineCoring && keyEv == keyEvOf(key) && floats > 0 &&
           weighted.size() >= floats;
}

void localContrastCore(const LocalContrastPass &pass, float gain, float *rgba, int width, int height,
                       double key, LocalContrastGuide *keep)
{
    if (!rgba || width <= 0 || height <= 0 || !std::isfinite(gain) || gain == 0)
        return;
    const float noise = noiseLevel(rgba, width, height);
    const int n = std::clamp(int(std::ceil((noise / 0.02f - 1) * 0.5f)), 0, 3);
    const float t = noise / float(2 * n + 1);
    const int radius = std::max(pass.radius, 1);
    const int margin = 2 * radius + 5;
    int bandHeight = std::max(2 * radius, 250) + 6;
    int team = std::clamp(workers::poolSize(), 1, 4);
    // A picture of fewer tall bands than workers (the preview a clarity drag
    // renders) is cut into one band per worker instead: the margins' extra
    // rows cost less than the workers left idle. The bands stay taller than
    // their margin and all run in one group.
    const int pool = std::clamp(workers::poolSize(), 1, 16);
    if (height < std::int64_t(bandHeight) * pool) {
        team = pool;
        bandHeight = std::max((height + pool - 1) / pool, margin + 1);
    }

    const std::size_t w = std::size_t(width), pixels = w * std::size_t(height);
    if (keep) {
        *keep = {};
        keep->weighted.reserveUninitialised(pixels);
    }
    // Planes per running band, made once for the largest band.
    const std::size_t largest = w * std::size_t(bandRowsRead(height, bandHeight, margin));
    // A wide reach makes every band read far more rows than its own: a team
    // of such bands at once would hold planes of several times the picture
    // (on 24 MP, Punch's wider pass at its largest radius held 1.9 GB). The
    // same bands then run one at a time, each spread over the pool, and
    // read the same rows: the bits stay the same.
    const int bandCount = int((std::int64_t(height) + bandHeight - 1) / bandHeight);
    const std::size_t teamPlanes = std::size_t(std::min(team, bandCount)) * std::size_t(kBandPlanes) * largest;
    const bool oneAtATime = team > 1 && teamPlanes > pixels * 4 && teamPlanes >= kPlanesAlone;
    if (oneAtATime)
        team = 1;
    std::vector<BandPlanes> slots(static_cast<std::size_t>(team));
    const DetailStep step = detailStepOf(pass, gain, t, key);
    scaleInBands(rgba, width, height, bandHeight, margin, team,
                 [&](const float *rows, int count, int own, int ownRows, float *factors, int slot) {
                     const BandGuide g = guideBand(rows, width, count, n, radius, pass.epsilon,
                                                   slots[std::size_t(slot)], largest, oneAtATime);
                     const std::size_t from = std::size_t(own) * w, to = std::size_t(own + ownRows) * w;
                     // The band's own rows of the guide, at their place in the picture.
                     float *weighted =
                         keep ? keep->weighted.data() + (rows - rgba) / 4 + std::ptrdiff_t(from) : nullptr;
                     overValues(oneAtATime, to - from, [&](std::size_t a, std::size_t b) {
                         if (!keep) {
                             detailFactors(step, g.I, g.mA, g.mB, factors + a, from + a, from + b);
                             return;
                         }
                         detailWeights(step, g.I, g.mA, g.mB, weighted + a, from + a, from + b);
                         weightedFactors(step.gain, step.limitEv, weighted + a, factors + a, b - a);
                     });
                 });
    if (keep) {
        keep->width = width;
        keep->height = height;
        keep->pass = pass;
        keep->pass.radius = radius;
        keep->keyEv = step.keyEv;
    }
}

bool localContrastFromGuide(const LocalContrastGuide &guide, const LocalContrastPass &pass, float gain,
                            const float *from, float *to, int width, int height, double key)
{
    if (!from || !to || width <= 0 || height <= 0 || !std::isfinite(gain) || gain == 0 ||
        !guide.fits(pass, width, height, key))
        return false;
    const std::size_t w = std::size_t(width);
    workers::forRows(height, [&](int first, int last) {
        Plane factors(w);
        const float *f = factors.data();
        for (int y = first; y < last; ++y) {
            const std::size_t row = std::size_t(y) * w;
            weightedFactors(gain, pass.limitEv, guide.weighted.data() + row, factors.data(), w);
            const float *in = from + row * 4;
            float *out = to + row * 4;
            for (std::size_t i = 0; i < w; ++i) {
                out[i * 4] = in[i * 4] * f[i];
                out[i * 4 + 1] = in[i * 4 + 1] * f[i];
                out[i * 4 + 2] = in[i * 4 + 2] * f[i];
                out[i * 4 + 3] = in[i * 4 + 3];
            }
        }
    });
    return true;
}
