/*
 * Works out how a paper print or a direct film scan turns exposure or film density into density
 * under the user's tone controls. The ToneInfo comes first: it holds the density range, the middle
 * density and a table between density and viewed lightness, by which the controls tell highlights
 * from shadows. printResponse and scanResponse then fill a table of grade slices, passing each
 * sample through shapeDensity. toneShiftTable uses the same facts to turn brightness, shadows and
 * highlights into density shifts.
 */
#include "film/PrintTone.h"

#include "film/DevelopmentTables.h"
#include "film/SpectralLight.h"
#include "film/Wavelengths.h"
#include "platform/Matrix3.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kLightnessSamples = 513;

double cieLightness(double t)
{
    // Both pieces give about 8 at the join, and t = 1 gives 100.
    return t > 0.008856 ? 116.0 * std::cbrt(t) - 16.0 : 903.3 * t;
}

float smooth(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

// A clamp that takes a NaN (a degenerate division) as the low end.
using maths::clamp01;

float layerGrade(const PrintControls &r, int layer, float offset, float softest)
{
    // Higher numbers are softer, as the curve slope is 115 / g. Grade 115 with a trim of 10 and an
    // offset of -40 gives 85.
    const float g = float(r.gradeTrim[size_t(layer)]) + float(r.grade) + offset;
    return std::min(softest, std::max(50.0f, g));
}

// Fills the 17 slices; without a masked grade they are all the slice of offset 0.
template <typename DensityOf>
std::vector<float> responseTable(const PrintControls &r, const ToneInfo &tone, float softest,
                                 DensityOf densityOf)
{
    std::vector<float> table(size_t(kToneSlices) * kToneSamples * 4);
    const int computed = r.maskedGrade ? kToneSlices : 1;
    for (int s = 0; s < computed; ++s) {
        // A masked grade spreads the slices from -40 to +40 in steps of 5, with offset 0 at slice
        // 8.
        const float offset = r.maskedGrade ? float(5 * s - 40) : 0.0f;
        for (int j = 0; j < kToneSamples; ++j) {
            for (int k = 0; k < 3; ++k) {
                const float g = layerGrade(r, k, offset, softest);
                table[(size_t(s) * kToneSamples + size_t(j)) * 4 + size_t(k)] =
                    shapeDensity(densityOf(j, k, g), r, tone, k, g);
            }
            table[(size_t(s) * kToneSamples + size_t(j)) * 4 + 3] = 1.0f;
        }
    }
    // The table keeps its full size either way, so a reader can pick any slice and find the same
    // response.
    for (int s = computed; s < kToneSlices; ++s)
        std::copy_n(table.begin(), kToneSamples * 4, table.begin() + ptrdiff_t(s) * kToneSamples * 4);
    return table;
}

} // namespace

LightnessTable lightnessTable(const FilmStock &stock, const FilmPack &pack, const QString &illuminant,
                              float lo, float hi, int n)
{
    LightnessTable t;
    // At least two points and a span of at least 0.001 keep the divisions below away from zero.
    n = std::max(n, 2);
    t.lo = lo;
    t.hi = std::max(lo + 0.001f, hi);
    const float d = (t.hi - t.lo) / float(n - 1);
    const std::vector<float> &light = pack.illuminant(illuminant);
    const std::vector<float> &cmfs = pack.tables.cmfs;

    std::vector<double> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double g = double(lo) + i * double(d);
        double sum = 0;
        for (size_t k = 0; k < kWavelengths; ++k) {
            if (valueAt(stock.spectralValid, k) == 0.0f)
                continue;
            // g scales the three dyes together, giving a neutral step of density; the base is
            // added unscaled.
            const double dye = double(valueAt(stock.channelDensity, 3 * k)) +
                               valueAt(stock.channelDensity, 3 * k + 1) +
                               valueAt(stock.channelDensity, 3 * k + 2);
            sum += std::pow(10.0, -(g * dye + valueAt(stock.baseDensity, k))) * light[k] * cmfs[3 * k + 1];
        }
        y[size_t(i)] = sum;
    }
    // The lightest entry serves as white, so lightness is relative to the stock's own base and not
    // to the bare light.
    const double ref = std::max(y[0], 1e-20);
    const double h = cieLightness(y[size_t(n - 1)] / ref);
    t.forward.resize(size_t(n));
    // Lightness is stretched so that the first entry is 1 and the last 0: if the darkest tone has
    // lightness 20, 60 becomes 0.5.
    for (int i = 0; i < n; ++i)
        t.forward[size_t(i)] = float((cieLightness(y[size_t(i)] / ref) - h) / std::max(0.001, 100.0 - h));

    // The forward entries fall as density rises, so while l climbs, j only has to walk back from
    // the dark end, and one pass fills the inverse.
    t.inverse.resize(size_t(n));
    int j = n - 2;
    for (int i = 0; i < n; ++i) {
        const float l = float(i) / float(n - 1);
        while (j > 0 && l > t.forward[size_t(j)])
            --j;
        const float a = t.forward[size_t(j)];
        const float b = t.forward[size_t(j + 1)];
        float m = std::max(0.0f, (a - l) / (a - b));
        // Where two neighbours are equal or out of order, the quotient above means nothing and the
        // lower density of the pair is taken.
        m = a > b ? std::min(m, 1.0f) : 0.0f;
        t.inverse[size_t(i)] = t.lo + (float(j) + m) * d;
    }
    return t;
}

float LightnessTable::lightnessAt(float x) const
{
    const int n = int(forward.size());
    if (n < 2)
        return 0.0f;
    const float t = float(n - 1) * (x - lo) / (hi - lo);
    // Only the index is clamped, so a density outside lo to hi is extended along the end segment
    // and may give a lightness below 0 or above 1. densityAt clamps its input instead.
    const int j = std::isnan(t) ? 0 : int(std::clamp(std::floor(t), 0.0f, float(n - 2)));
    return forward[size_t(j)] + (t - float(j)) * (forward[size_t(j + 1)] - forward[size_t(j)]);
}

float LightnessTable::densityAt(float l) const
{
    const int n = int(inverse.size());
    if (n < 2)
        return lo;
    const float t = float(n - 1) * clamp01(l);
    const int j = std::min(int(std::floor(t)), n - 2);
    return inverse[size_t(j)] + (t - float(j)) * (inverse[size_t(j + 1)] - inverse[size_t(j)]);
}

ToneInfo paperToneInfo(const FilmStock &paper, const FilmPack &pack)
{
    ToneInfo t;
    // The range covers all channels, from the lowest minimum to the highest maximum. Missing lists
    // fall back to 0 and 2.3, which makes rangeScale 1.
    t.dmin =
        paper.densityMin.empty() ? 0.0f : *std::min_element(paper.densityMin.begin(), paper.densityMin.end());
    t.dmax =
        paper.densityMax.empty() ? 2.3f : *std::max_element(paper.densityMax.begin(), paper.densityMax.end());
    t.range = std::max(0.001f, t.dmax - t.dmin);
    t.rangeScale = t.range / 2.3f;
    float mid = 0;
    for (int c = 0; c < 3; ++c)
        mid += layeredDensity(paper.curveModel, c, 0.0f, 1.0f, paper.isPositive());
    t.mid = mid / 3.0f;
    t.lightness = lightnessTable(paper, pack, paper.viewingIlluminant, t.dmin, t.dmax, kLightnessSamples);
    return t;
}

ToneInfo filmToneInfo(const FilmStock &film, const FilmPack &pack)
{
    ToneInfo t;
    // Film tones are measured above the base, so they start at 0 and end at the largest rise of
    // the three channels.
    t.dmin = 0;
    float top = 0;
    for (size_t c = 0; c < 3; ++c)
        top = std::max(top, valueAt(film.densityMax, c) - valueAt(film.densityMin, c));
    t.dmax = top;
    t.range = std::max(0.001f, t.dmax);
    t.rangeScale = t.range / 2.3f;
    const float start = film.logExposure.front();
    const float step = (film.logExposure.back() - film.logExposure.front()) / 255.0f;
    const Float3 mid = curveDensityAt(film.densityAboveBase(), {0, 0, 0}, start, step, {1, 1, 1});
    t.mid = (mid[0] + mid[1] + mid[2]) / 3.0f;
    t.lightness = lightnessTable(film, pack, film.viewingIlluminant, 0.0f, t.dmax, kLightnessSamples);
    return t;
}

float meanDensityAtGrade(const FilmStock &stock, float logE, float grade, float softest)
{
    // Grade 115 leaves the curve as it is, and 57.5 doubles its slope.
    const float s = 115.0f / std::min(softest, std::max(grade, 50.0f));
    float sum = 0;
    for (int c = 0; c < 3; ++c)
        sum += layeredDensity(stock.curveModel, c, logE, s, stock.isPositive());
    return sum / 3.0f;
}

float shapeDensity(float x, const PrintControls &r, const ToneInfo &tone, int k, float g)
{
    // The steps run in a fixed order, each working on the density left by the one before, so
    // swapping them changes the result.
    const float m = tone.mid;
    const LightnessTable &f = tone.lightness;
    const float fm = f.lightnessAt(m);
    // With a middle lightness of 0.5, the highlight weight climbs from 0 at 0.55 to 1 at 0.88, and
    // the shadow weight from 0 at 0.12 to 1 at 0.45. Shadow controls use one minus the latter, so
    // both groups leave the middle alone.
    const auto highlightWeight = [&](float y) {
        return clamp01((f.lightnessAt(y) - fm - 0.05f) / (0.83f - fm));
    };
    const auto shadowWeight = [&](float y) { return clamp01((f.lightnessAt(y) - 0.12f) / (fm - 0.17f)); };
    const size_t layer = size_t(k);

    const float shadowGrade = float(r.shadowGrade), highlightGrade = float(r.highlightGrade);
    if (shadowGrade != 0.0f || highlightGrade != 0.0f) {
        // The factor is the change in slope: g = 115 with a shadow grade of -15 gives 115 / 100 -
        // 1 = 0.15, so deep shadows move 15% further from the middle.
        const float shadowPart =
            (g / std::max(1.0f, g + shadowGrade) - 1.0f) * (1.0f - smooth(shadowWeight(x)));
        const float highlightPart =
            (g / std::max(1.0f, g + highlightGrade) - 1.0f) * smooth(highlightWeight(x));
        x += (x - m) * (shadowPart + highlightPart);
    }
    const float hc = float(r.highlightCMY[layer]), sc = float(r.shadowCMY[layer]);
    if (hc != 0.0f || sc != 0.0f)
        x += hc / 100.0f * smooth(highlightWeight(x)) + sc / 100.0f * (1.0f - smooth(shadowWeight(x)));
    if (const float v = float(r.snap) + float(r.snapTrim[layer]); v != 0.0f) {
        const float w = 0.6f * tone.rangeScale;
        // Near the middle the slope grows by v, while tones far away shift by no more than v x w,
        // which keeps the ends from running off.
        x += std::tanh((x - m) / w) * v * w;
    }
    if (const float v = float(r.shoulder) + float(r.shoulderTrim[layer]); v != 0.0f) {
        // The change is strongest at the lightest density and fades exponentially away from it.
        // The floor stops a negative value from going below dmin.
        const float e = x - tone.dmin;
        const float width = 0.5f * std::max(0.05f, float(r.shoulderWidth)) * tone.range;
        x = tone.dmin +
            std::max(0.0f, e + std::exp(-std::max(0.0f, e) / width) * 0.35f * v * tone.rangeScale);
    }
    if (const float v = float(r.toe) + float(r.toeTrim[layer]); v != 0.0f) {
        // The same shape mirrored at the dark end: a positive value lightens the deepest tones,
        // and a negative one can't push past dmax.
        const float e = tone.dmax - x;
        const float width = 0.5f * std::max(0.05f, float(r.toeWidth)) * tone.range;
        x = tone.dmax - std::max(0.0f, e + std::exp(-std::max(0.0f, e) / width) * 0.9f * v * tone.rangeScale);
    }
    return std::max(0.0f, x);
}

PrintResponse printResponse(const FilmStock &paper, const PrintControls &r, float softest,
                            const FilmPack &pack)
{
    PrintResponse out;
    out.tone = paperToneInfo(paper, pack);
    out.start = paper.logExposure.front();
    out.step = (paper.logExposure.back() - paper.logExposure.front()) / float(kToneSamples - 1);
    const bool positive = paper.isPositive();
    out.table = responseTable(r, out.tone, softest, [&](int j, int k, float g) {
        const float e = out.start + float(j) * out.step;
        return layeredDensity(paper.curveModel, k, e, 115.0f / g, positive);
    });
    return out;
}

PrintResponse scanResponse(const FilmStock &film, const PrintControls &r, const FilmPack &pack)
{
    PrintResponse out;
    out.tone = filmToneInfo(film, pack);
    out.start = 0;
    // The axis is film density with a quarter of headroom above dmax, the same span as the tone
    // shift table.
    out.step = 1.25f * out.tone.dmax / float(kToneSamples - 1);
    const float mid = out.tone.mid;
    out.table = responseTable(r, out.tone, softestGrade(film), [&](int j, int, float g) {
        // The grade turns the line about the middle density: with mid 1, a density of 1.4 at grade
        // 57.5 becomes 1.8.
        return (float(j) * out.step - mid) * 115.0f / g + mid;
    });
    return out;
}

float midBump(float x, float mid)
{
    // The negated test also sends NaN to 0. Inside, the bump rises to 1 at mid and is flat where
    // it meets both ends.
    if (!(x > 0.0f && x < 1.0f))
        return 0.0f;
    const float q = x < mid ? x / mid : (1.0f - x) / (1.0f - mid);
    const float s = std::sin(std::numbers::pi_v<float> / 2.0f * q);
    return s * s * s;
}

std::optional<std::vector<float>> lightnessCurve(double a, double b, double c, float lm)
{
    if (a == 0 && b == 0 && c == 0)
        return std::nullopt;
    const double pi = std::numbers::pi;
    const double h = std::clamp(double(lm), 0.3, 0.7);
    // The shadow hump runs from 0 to l with its peak at 0.12, the highlight hump from u to 1 with
    // its peak at 0.88. A small gap around h separates them.
    const double l = h - 0.02, mw = l - 0.12, u = h + 0.02, hw = 0.88 - u;
    const double unit = 0.12 * 1.7 / pi;
    // The hump's falling side must not outrun the rise of x. A squared sine over width w has a
    // steepest slope of pi / (2w), so a height of w x 1.7 / pi holds it to 0.85. A negative amount
    // turns the hump over, so the other side sets the limit.
    const double bs = b * (b > 0 ? std::min(0.18, mw * 1.7 / pi) : unit);
    const double cs = c * (c > 0 ? unit : std::min(0.18, hw * 1.7 / pi));

    std::vector<double> y(1025);
    for (int i = 0; i <= 1024; ++i) {
        const double x = i / 1024.0;
        const double bump = midBump(float(x), float(h));
        double shadow = 0, highlight = 0;
        if (x > 0 && x < l) {
            const double s = std::sin(pi / 2 * (x < 0.12 ? x / 0.12 : (l - x) / mw));
            shadow = s * s;
        }
        if (x > u && x < 1) {
            const double s = std::sin(pi / 2 * (x < 0.88 ? (x - u) / hw : (1 - x) / 0.12));
            highlight = s * s;
        }
        y[size_t(i)] = x + a * bump + bs * shadow + cs * highlight;
    }
    // Keep it rising so the tone shift stays monotone.
    std::vector<double> z(1025, 0.0);
    for (size_t i = 1; i < z.size(); ++i)
        z[i] = z[i - 1] + std::max(y[i] - y[i - 1], 1.0 / 20480.0);
    std::vector<float> curve(1025);
    // Dividing by the last value brings the end back to exactly 1 after the steps were raised.
    for (size_t i = 0; i < z.size(); ++i)
        curve[i] = float(z[i] / z[1024]);
    return curve;
}

ToneShiftTable toneShiftTable(const ToneInfo &tone, const PrintControls &r)
{
    ToneShiftTable out;
    const float lm = tone.lightness.lightnessAt(tone.mid);
    const auto curve = lightnessCurve(r.brightness, r.shadows, r.highlights, lm);
    if (!curve)
        return out;
    // When all three controls are 0 this is not reached, and present keeps its default.
    out.present = true;
    out.span = 1.25f * tone.dmax;
    out.shifts.assign(1024, 0.0f);
    for (int i = 0; i < 1024; ++i) {
        const float e = float(i) * out.span / 1023.0f;
        const float l = tone.lightness.lightnessAt(e);
        // Tones at or beyond the two ends keep a shift of 0.
        if (!(l > 0.0f && l < 1.0f))
            continue;
        const float p = 1024.0f * l;
        const int j = std::min(1023, int(std::floor(p)));
        const float t =
            clamp01((*curve)[size_t(j)] + (p - float(j)) * ((*curve)[size_t(j + 1)] - (*curve)[size_t(j)]));
        // The entry is a difference: density to lightness, through the curve, back to density,
        // less the density it started from.
        out.shifts[size_t(i)] = tone.lightness.densityAt(t) - e;
    }
    return out;
}
