/*
 * Turns the settings and a shifted log-luminance grid into a tone curve, and the curve into a map
 * of local gains. localCurve merges the manual, digital and automatic amounts into one highlight
 * figure H and one shadow figure S, then shapes 1025 samples by one of two recipes, chosen by
 * settings.pure. localMapFromGrid runs that curve through localLaplacian, takes output minus input
 * as a log2 gain per cell, and fits it with a guided filter. It also keeps the gain range around
 * each cell. The grid must already carry the shift from logOffsetOf, because the curve's fixed
 * positions are measured on the shifted scale.
 */
#include "ops/tone/LocalMap.h"

#include "ops/tone/BoxMean.h"
#include "platform/ScalarMaths.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace dynrange {

namespace {

// Has to match the size of ToneCurve::values, just as sampleX has to match its start and step;
// sample 512 is x = 0.
constexpr int kSamples = 1025;
constexpr auto clampd = maths::clampRange<double>;

double smooth(double u)
{
    return maths::smoothCubic(u);
}

// Softened ramp.
double softRamp(double v)
{
    // Past 20 widths the softened ramp equals v to within about 1e-9, and returning v keeps exp
    // from overflowing. At v = 0 the ramp is already 0.45 * ln 2, about 0.31.
    return v / 0.45 <= 20 ? 0.45 * std::log1p(std::exp(v / 0.45)) : v;
}

double sampleX(int i)
{
    return -16.0 + double(i) / 32.0;
}

// Display response of a linear value: the matched camera curve, or a soft
// clip towards 1.
double displayResponse(double v, const Settings &s)
{
    // The matched curve has entries 0 to 18, spaced evenly over a 1/2.2 power of the input. With a
    // scale of 1, v = 0.18 gives e of about 8.26, so entries 8 and 9 are blended; the branch for e
    // of 18 or more, or NaN, keeps i + 1 from passing 18.
    if (s.hasMatchedCurve) {
        const double e =
            18.0 * std::pow(std::max(v, 0.0), 1 / 2.2) / std::max(0.001, double(s.matchedCurveScale));
        double r;
        if (!(e < 18)) {
            r = std::max(0.0, double(s.matchedCurve[18]));
        } else {
            const double base = std::floor(std::max(e, 0.0));
            const int i = int(base);
            const double f = e - base;
            r = std::max(0.0,
                         (1 - f) * s.matchedCurve[std::size_t(i)] + f * s.matchedCurve[std::size_t(i) + 1]);
        }
        return std::pow(r, 2.2);
    }
    if (v <= 0.9)
        return v;
    const double tail = double(1.0f - 0.9f);
    // Continues from 0.9 with a slope of about 1 and approaches 1 without a corner; v = 1 gives
    // about 0.963.
    return 0.9 + 0.1 * (1 - std::exp(-(v - 0.9) / tail));
}

double displayValue(double x, const Settings &s)
{
    // x counts doublings from a linear 0.18, so x = 0 without a matched curve gives about 0.46.
    return std::pow(clampd(displayResponse(0.18 * std::exp2(x), s), 0, 1), 1 / 2.2);
}

} // namespace

float logOffsetOf(const Settings &settings)
{
    const double ev = std::isfinite(settings.exposureEV) ? std::clamp(settings.exposureEV, -64.0, 64.0) : 0.0;
    // The constant equals -log2(0.18), so at zero exposure a luminance of 0.18 lands at about 0 on
    // the shifted scale, the same zero that displayValue uses.
    return float(ev) + 2.4739313f;
}

float reducedPercentile(const FloatPlane &grid, double percent)
{
    FloatPlane p = grid;
    for (int i = 0; i < 3 && std::max(p.width, p.height) > 48; ++i)
        p = pyramidDown(p);
    unset::Buffer<float> &v = p.values;
    if (v.empty())
        return 0;
    const std::size_t n = v.size();
    const std::size_t k = std::min(n - 1, std::size_t(percent / 100.0 * double(n - 1)));
    // Reorders only the local copy. The rank is cut down to a whole number: 99 % of 1000 cells
    // reads index 989.
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

ToneCurve localCurve(const FloatPlane &grid, const Settings &s, float logOffset)
{
    const double m = s.highlightStrength > 1 ? 2.0 : std::max(0.0, s.highlightStrength) + 1; // NaN: 1
    double hd;
    if (s.pure) {
        const double a =
            std::min(1.0, std::isnan(s.digitalHighlights) ? 0.0 : std::abs(s.digitalHighlights) / 100);
        // Two straight pieces meet at 0.3, where g is 1, and reach 2.5 at full strength. A setting
        // of 65 gives 1 + 1.5 * 0.35 / 0.7 = 1.75.
        const double g = a <= 0.3 ? a / 0.3 : 1 + 1.5 * (a - 0.3) / 0.7;
        hd = s.digitalHighlights < 0 ? -g : g;
    } else {
        hd = 0.9 * clampd(s.digitalHighlights, -100, 100) / 100;
    }
    // The sign turns round here: a positive h pulls highlights down, so a highlights setting of
    // -50 contributes +0.5.
    double h = -clampd(s.highlights, -100, 100) / 100 - hd * m;
    double sh = clampd(s.shadows, -100, 100) / 100 + 0.9 * clampd(s.digitalShadows, -100, 100) / 100;
    double top = 2.5;
    if (s.pure && h > 0)
        top = reducedPercentile(grid, 99.5);
    // The automatic part grows with how far the dark and bright ends reach. At full amount, p3 =
    // -4.5 gives u = 0.5 and adds 0.6 to the shadows; p99 = 3.5 gives v = 0.5 and adds 0.675 to h.
    if (s.amount > 0) {
        const double p99 = reducedPercentile(grid, 99), p3 = reducedPercentile(grid, 3);
        const double a = std::min(s.amount, 100.0) / 100;
        const double u = (-2.5 - p3) / 4, v = (p99 - 1.5) / 4;
        sh += a * (u > 1 ? 0.9 : 0.3 + 0.6 * std::max(0.0, u));
        h += a * (v > 1 ? 1.0 : 0.35 + 0.65 * std::max(0.0, v));
    }
    const double lim = s.pure ? m * 2.5 : m;
    const double S = clampd(sh, -1, 1), H = clampd(h, -lim, lim);
    // Where an empty cell sits after the shift. Both shadow lifts below begin 0.2 above it, so
    // pure black is not raised.
    const double black = double(logOffset) + kBlackLog;

    ToneCurve curve;
    std::vector<double> y(kSamples);
    for (int i = 0; i < kSamples; ++i)
        y[std::size_t(i)] = sampleX(i);

    if (!s.pure) {
        for (int i = 0; i < kSamples; ++i) {
            const double x = sampleX(i);
            double &out = y[std::size_t(i)];
            if (x > 0) {
                if (H > 0) {
                    // The slope is 1 at x = 0, so the curve joins the untouched part smoothly, and
                    // tends to 1 - c far above.
                    const double c = 0.95 * H;
                    out = 1.4 * c * (1 - std::exp(-x / 1.4)) + (1 - c) * x;
                } else if (H < 0) {
                    out = x - 1.2 * H * smooth(std::min(1.0, x / 3));
                }
            }
            if (S != 0 && x < -0.5) {
                const double t = clampd(x - (black + 0.2), 0, 1);
                const double g = S > 0 ? 3.6 * S : 1.5 * S;
                // The last factor is 0 at x = -0.5, so the lift meets the unchanged curve without
                // a step.
                out += g * smooth(t) * (1 - std::exp((x + 0.5) / 4));
            }
        }
        // With no detail gain the detail factor is 1 for every reference, so the knee has no
        // effect in this recipe.
        curve.detailGain = 0;
        curve.knee = 0.6f;
    } else {
        const double hR = clampd(s.highlightRange, 0, 1), hI = clampd(s.highlightIntensity, 0, 1);
        const double sR = clampd(s.shadowRange, 0, 1), hS = clampd(s.highlightStrength, 0, 1);
        const double shadowEnd = 5 * sR - 3;
        const bool shoulder = H > 0;
        double over = 0, r = 0, knee = 0.6, lift = 0;
        if (shoulder) {
            over = std::max(0.0, H - 1) * (1 + 0.5 * hI);
            const double under = std::min(1.0, H) * (1 + 1.5 * hI);
            r = std::min(1.0, under);
            knee = 1.6 - 2.8 * hR - 0.5 * hI - 0.35 * over;
            const double q = r / 0.42;
            // decay is the most slope the shoulder can take away and depth the most height. The
            // cap of 0.5 therefore keeps its slope at half or more.
            const double decay = std::min(0.4 * q * (1 + 0.3 * hI), 0.5);
            const double depth = (0.6 * q + 0.4) * (1 + 0.6 * hI);
            auto shoulderOf = [&](double x) {
                return x - depth * (1 - std::exp(-decay * softRamp(x - knee) / depth));
            };
            const double topShaped = shoulderOf(top);
            double beta = 0, rho = 1;
            // Squeezes the part above 1.75 when the picture's top would still end over 2.7. With
            // topShaped = 3.65, rho is 0.5, and a beta of 1 brings that point to exactly 2.7.
            if (topShaped > 2.7) {
                beta = std::min(1.3 * r, 1.0);
                rho = (2.7 - 1.75) / (topShaped - 1.75);
            }
            for (int i = 0; i < kSamples; ++i) {
                double v = shoulderOf(sampleX(i));
                if (beta > 0 && v > 1.75)
                    v -= (v - 1.75) * beta * (1 - rho);
                y[std::size_t(i)] = v;
            }
        } else if (H < 0) {
            lift = std::min(-0.25 * H, 0.6);
        }
        if (S != 0) {
            const double g = S > 0 ? 5 * S : 2 * S;
            for (int i = 0; i < kSamples; ++i) {
                const double x = sampleX(i);
                if (x < shadowEnd) {
                    const double t = clampd(x - (black + 0.2), 0, 1);
                    y[std::size_t(i)] += g * smooth(t) * (1 - std::exp((x - shadowEnd) / 3));
                }
            }
        }
        if (shoulder && s.digitalHighlights != 0) {
            // Cap the curve where its display value would pass a target that
            // rolls the highlights off for the display.
            std::vector<double> e(kSamples);
            for (int i = 0; i < kSamples; ++i) {
                e[std::size_t(i)] = displayValue(sampleX(i), s);
                // A running maximum, because the lower_bound below needs e sorted and a matched
                // curve may dip.
                if (i > 0)
                    e[std::size_t(i)] = std::max(e[std::size_t(i)], e[std::size_t(i) - 1]);
            }
            const double kd = displayValue(knee, s);
            const double mu = std::min(0.28 * over + (0.1 * hI + 0.33) * r, 0.12 * hS + 0.66);
            const double span1 = double(float(kd + 0.3) - float(kd - 0.15));
            const double span2 = double(1.0f - 0.93f);
            double previous = 0;
            for (int i = 0; i < kSamples; ++i) {
                const double ei = e[std::size_t(i)];
                const double c1 = clampd((ei - (kd - 0.15)) / span1, 0, 1);
                const double c2 = clampd((ei - 0.93) / span2, 0, 1);
                const double w = ei * (1 - mu * smooth(c1) * (1 - 0.7 * smooth(c2)));
                // The target keeps at least 0.33 of each rise in e, so strong roll-off still
                // leaves the highlights some separation.
                const double v = i == 0 ? w : std::max(previous + 0.33 * (ei - e[std::size_t(i) - 1]), w);
                previous = v;
                const double t = std::min(ei, v);
                if (t < ei) {
                    // Finds the input whose display value is t by searching e backwards; e[i] is
                    // above t, so a match exists. With neighbours 0.60 and 0.62 and t = 0.615, xs
                    // lies a quarter of a step below sample p. The min then only ever lowers the
                    // curve.
                    const auto found = std::lower_bound(e.begin(), e.begin() + i + 1, t);
                    const int p = int(found - e.begin());
                    double xs = sampleX(p);
                    if (p > 0 && e[std::size_t(p)] > e[std::size_t(p) - 1])
                        xs -= (e[std::size_t(p)] - t) / (e[std::size_t(p)] - e[std::size_t(p) - 1]) / 32;
                    y[std::size_t(i)] = std::min(y[std::size_t(i)], xs);
                }
            }
        }
        if (lift > 0) {
            // The point that the lift pulls towards and leaves in place: the first x from -1 in
            // steps of 0.02 that displays at 0.9 or more, or 2.75 if none is found below 6.
            double anchor = 2.75;
            if (s.digitalHighlights != 0) {
                for (int j = 0;; ++j) {
                    const double a = -1 + 0.02 * j;
                    if (!(a < 6))
                        break;
                    if (displayValue(a, s) >= 0.9) {
                        anchor = a;
                        break;
                    }
                }
            }
            const double c = std::min(anchor - 1.5, 1.6 - 2.8 * hR), c0 = c - 0.8;
            for (int i = 0; i < kSamples; ++i) {
                const double x = sampleX(i);
                if (x < anchor)
                    y[std::size_t(i)] = std::max(
                        y[std::size_t(i)], x + (anchor - x) * lift * smooth(clampd((x - c0) / 1.4, 0, 1)));
            }
        }
        if (shoulder)
            curve.detailGain = float(0.35 * hS + (0.15 * hI + 0.3) * r + 0.1 * over);
        else if (lift > 0)
            curve.detailGain = float(0.35 * hS + 0.3 * lift);
        curve.knee = float(shoulder ? knee : 0.6);
    }
    for (int i = 0; i < kSamples; ++i)
        curve.values[std::size_t(i)] = float(y[std::size_t(i)]);
    // Gives every step a slope of at least 0.05, so the finished curve always rises even where the
    // shapes above flatten or turn down. It must come last, after every change to y.
    for (std::size_t i = 1; i < curve.values.size(); ++i)
        curve.values[i] = std::max(curve.values[i], curve.values[i - 1] + 0.05f / 32);
    return curve;
}

Map localMapFromGrid(FloatPlane grid, const Settings &settings)
{
    Map map;
    map.local = true;
    map.width = grid.width;
    map.height = grid.height;
    map.logOffset = logOffsetOf(settings);
    const ToneCurve curve = localCurve(grid, settings, map.logOffset);
    const FloatPlane out = localLaplacian(grid, curve);
    const std::size_t cells = out.values.size();
    std::vector<float> d(cells);
    for (std::size_t i = 0; i < cells; ++i)
        d[i] = out.values[i] - grid.values[i];
    // Expresses the gain as a slope and intercept over the log luminance, which lets the gain be
    // worked out per pixel from finer values than the grid holds.
    guidedFilter(grid.values, d, grid.width, grid.height, 2, 0.02f, map.slope, map.intercept);

    // Least and greatest gain of each 5 x 5 neighbourhood inside the grid.
    const int w = grid.width, h = grid.height;
    // The square window is split into a pass along rows and one along columns, 10 reads per cell
    // instead of 25. The second pass reads rows that belong to other pieces, so the first must
    // have finished.
    std::vector<float> rowMin(cells), rowMax(cells);
    workers::forThreadPieces(h, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < w; ++x) {
                float lo = d[std::size_t(y) * std::size_t(w) + std::size_t(x)], hi = lo;
                for (int k = std::max(0, x - 2); k <= std::min(w - 1, x + 2); ++k) {
                    const float v = d[std::size_t(y) * std::size_t(w) + std::size_t(k)];
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                rowMin[std::size_t(y) * std::size_t(w) + std::size_t(x)] = lo;
                rowMax[std::size_t(y) * std::size_t(w) + std::size_t(x)] = hi;
            }
    });
    map.gainMin.resize(cells);
    map.gainMax.resize(cells);
    workers::forThreadPieces(h, workers::poolSizeUpTo(16), 4, [&](int begin, int end) {
        for (int y = begin; y < end; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t at = std::size_t(y) * std::size_t(w) + std::size_t(x);
                float lo = rowMin[at], hi = rowMax[at];
                for (int k = std::max(0, y - 2); k <= std::min(h - 1, y + 2); ++k) {
                    lo = std::min(lo, rowMin[std::size_t(k) * std::size_t(w) + std::size_t(x)]);
                    hi = std::max(hi, rowMax[std::size_t(k) * std::size_t(w) + std::size_t(x)]);
                }
                map.gainMin[at] = lo;
                map.gainMax[at] = hi;
            }
    });
    return map;
}

} // namespace dynrange
