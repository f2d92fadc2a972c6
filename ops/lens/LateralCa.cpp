/*
 * Measures how far red and blue detail is displaced along the radius against green in a 2 x 2
 * colour mosaic, and resamples those two planes to undo it. The measurement walks a grid over the
 * picture, keeps points on strong radial edges and correlates the green profile there with shifted
 * red and blue ones. The shifts found go through a fit of R * (a * r + b * r^3) that drops
 * outliers, where r is 1 at half the diagonal R. The correction takes a and b and rewrites the
 * mosaic in place, leaving green as it is.
 */
#include "ops/lens/LateralCa.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>

namespace lens {

namespace {

// Fixed so that the joined sample lists, and so the fit, do not depend on the
// number of threads.
constexpr int kRuns = 32;

struct Layout {
    int x0[4], y0[4]; // red, first green, second green, blue
};

// Finds the offsets of the colours in the 2 x 2 cell, with codes 0 red, 1 green and 2 blue. It
// fails unless there is a red, a blue and two greens: {{0, 1}, {1, 2}} gives red (0, 0), greens
// (1, 0) and (0, 1), blue (1, 1).
bool layoutOf(const int pattern[2][2], Layout &layout)
{
    const int xs[4] = {0, 1, 0, 1}, ys[4] = {0, 0, 1, 1};
    int found[4] = {-1, -1, -1, -1};
    for (int i = 0; i < 4; ++i) {
        const int code = pattern[ys[i]][xs[i]];
        if (code == 0 && found[0] < 0)
            found[0] = i;
        else if (code == 1 && found[1] < 0)
            found[1] = i;
        else if (code == 1 && found[2] < 0)
            found[2] = i;
        else if (code == 2 && found[3] < 0)
            found[3] = i;
    }
    for (int k = 0; k < 4; ++k) {
        if (found[k] < 0)
            return false;
        layout.x0[k] = xs[found[k]];
        layout.y0[k] = ys[found[k]];
    }
    return true;
}

// One colour's samples, seen in place in the mosaic as a picture of half the size. The counts
// round by offset: a width of 5 holds 3 samples from offset 0 and 2 from offset 1. The mosaic is
// not owned and must outlive the plane.
struct Plane {
    const float *mosaic;
    int W, x0, y0, pw, ph;

    Plane(const float *m, int width, int height, int x, int y)
        : mosaic(m), W(width), x0(x), y0(y), pw((width + 1 - x) / 2), ph((height + 1 - y) / 2)
    {
    }
    float at(int i, int j) const
    {
        i = std::clamp(i, 0, pw - 1);
        j = std::clamp(j, 0, ph - 1);
        return mosaic[size_t(y0 + 2 * j) * size_t(W) + size_t(x0 + 2 * i)];
    }
    // Bilinear at a mosaic point.
    float sample(float X, float Y) const
    {
        // From mosaic to plane coordinates. The clamp keeps the conversion to int in range, and
        // one sample past the border at() already repeats the edge.
        const float px = std::clamp((X - float(x0)) / 2.0f, -1.0f, float(pw));
        const float py = std::clamp((Y - float(y0)) / 2.0f, -1.0f, float(ph));
        // floor() of the clamped values, without a library call.
        int i = int(px), j = int(py);
        // The conversion to int rounds towards zero, so negative fractions need a step down: -0.5
        // becomes 0, then -1.
        i -= float(i) > px ? 1 : 0;
        j -= float(j) > py ? 1 : 0;
        const float fx = px - float(i), fy = py - float(j);
        float c00, c10, c01, c11;
        // With the four neighbours inside the plane they are read directly; this gives the same
        // values as at() without its clamping.
        if (i >= 0 && j >= 0 && i + 1 < pw && j + 1 < ph) {
            const float *p = mosaic + size_t(y0 + 2 * j) * size_t(W) + size_t(x0 + 2 * i);
            c00 = p[0];
            c10 = p[2];
            c01 = p[2 * size_t(W)];
            c11 = p[2 * size_t(W) + 2];
        } else {
            c00 = at(i, j);
            c10 = at(i + 1, j);
            c01 = at(i, j + 1);
            c11 = at(i + 1, j + 1);
        }
        const float top = c00 + fx * (c10 - c00);
        const float bottom = c01 + fx * (c11 - c01);
        return top + fy * (bottom - top);
    }
};

// The trial profiles of an edge point: the 41 shifts of 13 points a pixel
// apart, all at multiples of a quarter pixel from -11 to +11 along the radius,
// are 89 distinct points; trial j, point k reads position j + 4k.
constexpr int kTrials = 41, kProfile = 13, kPositions = kTrials + 4 * (kProfile - 1);

// The correlation of two profiles less their means; 0 when either is flat.
double correlation(const double g[13], const double c[13])
{
    // Both profiles must have been through lessMean already; nothing is subtracted here.
    double sg = 0, sc = 0, sgc = 0;
    for (int k = 0; k < 13; ++k) {
        sg += g[k] * g[k];
        sc += c[k] * c[k];
        sgc += g[k] * c[k];
    }
    return sg == 0.0 || sc == 0.0 ? 0.0 : sgc / std::sqrt(sg * sc);
}

void lessMean(double v[13])
{
    double mean = 0;
    for (int k = 0; k < 13; ++k)
        mean += v[k];
    mean /= 13.0;
    for (int k = 0; k < 13; ++k)
        v[k] -= mean;
}

} // namespace

// The fitted shift at r = 1, in pixels; positive means red lies further out than green.
double LateralCa::redCornerShift(int width, int height) const
{
    return std::hypot(double(width), double(height)) / 2.0 * (red.a + red.b);
}

double LateralCa::blueCornerShift(int width, int height) const
{
    return std::hypot(double(width), double(height)) / 2.0 * (blue.a + blue.b);
}

// Weighted least squares for a and b, repeated up to five times with outliers dropped in between.
// The samples are taken by value because the rounds thin them out. On failure neither shift nor
// edges is written.
bool fitRadialShift(std::vector<CaSample> samples, double R, RadialShift &shift, int &edges)
{
    double a = 0, b = 0;
    for (int round = 0; round < 5; ++round) {
        if (samples.size() < 150)
            return false;
        double s2 = 0, s4 = 0, s6 = 0, y1 = 0, y3 = 0;
        for (const CaSample &s : samples) {
            // Dividing the shift by R makes a and b independent of the picture's size in pixels.
            const double r = s.radius, r2 = r * r, w = s.weight, v = s.shift / R;
            s2 += w * r2;
            s4 += w * r2 * r2;
            s6 += w * r2 * r2 * r2;
            y1 += w * r * v;
            y3 += w * r2 * r * v;
        }
        const double det = s2 * s6 - s4 * s4;
        // Samples at nearly one radius cannot separate a from b. The negated test also catches a
        // NaN.
        if (!(std::fabs(det) >= 1e-18))
            return false;
        a = (y1 * s6 - y3 * s4) / det;
        b = (s2 * y3 - s4 * y1) / det;
        std::vector<double> residuals(samples.size());
        for (size_t i = 0; i < samples.size(); ++i) {
            const double r = samples[i].radius;
            residuals[i] = std::fabs(samples[i].shift - R * (a * r + b * r * r * r));
        }
        // nth_element reorders its input, while the residuals must stay in step with the samples
        // for the filter below.
        std::vector<double> sorted = residuals;
        std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
        // The limit follows the median residual but never falls below a tenth of a pixel: a median
        // of 0.1 gives 0.445, one of 0.02 gives 0.1.
        const double limit = std::max(0.1, 4.4478 * sorted[sorted.size() / 2]);
        std::vector<CaSample> kept;
        kept.reserve(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            if (residuals[i] <= limit)
                kept.push_back(samples[i]);
        const bool dropped = kept.size() != samples.size();
        samples.swap(kept);
        if (!dropped)
            break;
    }
    // The last round may have dropped samples after its fit, so the count is tested again. A
    // corner shift beyond 8 pixels, or a NaN, is rejected as well.
    if (samples.size() < 150 || !(std::fabs(R * (a + b)) <= 8.0))
        return false;
    shift = {a, b};
    edges = int(samples.size());
    return true;
}

LateralCa measureLateralCa(std::span<const float> mosaic, int W, int H, const int pattern[2][2],
                           const float clip[3])
{
    LateralCa result;
    Layout layout;
    if (!layoutOf(pattern, layout) || W < 64 || H < 64 || mosaic.size() < size_t(W) * size_t(H))
        return result;
    // Set as soon as the input is usable, even if both fits fail later; the edge counts tell
    // whether a channel has a result.
    result.measured = true;
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, R = std::hypot(double(W), double(H)) / 2.0;
    const float redClip = 0.95f * clip[0], greenClip = 0.95f * clip[1], blueClip = 0.95f * clip[2];
    // The grid step aims at about 600000 points: 6000 x 4000 gives the root of 40, so 6. Below 15
    // million pixels the step is 4.
    int s = int(std::sqrt(double(W) * double(H) / 600000.0));
    if (s < 5)
        s = 4;
    // Grid points keep 16 pixels from the border. The profiles reach 11 pixels out and the
    // interpolation less than 2 more, so no repeated edge sample enters them.
    const int rows = (H - 32) / s;
    const Plane red(mosaic.data(), W, H, layout.x0[0], layout.y0[0]);
    const Plane green1(mosaic.data(), W, H, layout.x0[1], layout.y0[1]);
    const Plane green2(mosaic.data(), W, H, layout.x0[2], layout.y0[2]);
    const Plane blue(mosaic.data(), W, H, layout.x0[3], layout.y0[3]);
    // The mean of both green planes, so that neither one's position in the cell biases the
    // profile.
    const auto green = [&](float x, float y) { return 0.5f * (green1.sample(x, y) + green2.sample(x, y)); };

    std::vector<std::vector<CaSample>> redLists(kRuns), blueLists(kRuns);
    // Each run appends to its own pair of lists, so the threads need no lock.
    workers::forPieces(kRuns, kRuns, std::min(32, workers::poolSize()), [&](int firstRun, int lastRun) {
        for (int run = firstRun; run < lastRun; ++run) {
            const int first = int(int64_t(rows) * run / kRuns), last = int(int64_t(rows) * (run + 1) / kRuns);
            for (int k = first; k < last; ++k) {
                const int y = 16 + s * k;
                for (int x = 16; x < W - 16; x += s) {
                    const double ddx = x - cx, ddy = y - cy, d = std::hypot(ddx, ddy), r = d / R;
                    // Near the centre the shift is too small to measure, and at the centre itself
                    // the direction would divide by zero.
                    if (r < 0.15)
                        continue;
                    const auto ux = float(ddx / d), uy = float(ddy / d);
                    const auto fx = float(x), fy = float(y);
                    const float gPlus = green(fx + 2 * ux, fy + 2 * uy),
                                gMinus = green(fx - 2 * ux, fy - 2 * uy);
                    const double e = std::fabs(double(gPlus) - gMinus), t = double(gPlus) + gMinus;
                    // The difference across 4 pixels must be about 12% of the sum: 0.6 against 0.4
                    // gives 0.2 over a threshold of 0.1205 and passes. The added 0.004 raises the
                    // demand in dark areas.
                    if (!(e >= 0.12 * (t + 0.004)) || t < 0.004)
                        continue;
                    const float tPlus = green(fx - 2 * uy, fy + 2 * ux),
                                tMinus = green(fx + 2 * uy, fy - 2 * ux);
                    // The change along the tangent may be at most half that along the radius,
                    // since a radial shift hardly shows on an edge that runs along the radius.
                    if (2.0 * std::fabs(double(tPlus) - tMinus) > e)
                        continue;
                    double g[13];
                    bool clipped = false;
                    for (int i = 0; i < 13 && !clipped; ++i) {
                        const float px = fx + float(i - 6) * ux, py = fy + float(i - 6) * uy;
                        const float gv = green(px, py);
                        // Near the clipping level a profile is flattened and its edge appears
                        // displaced, so one such value in any colour rejects the point.
                        clipped =
                            gv > greenClip || red.sample(px, py) > redClip || blue.sample(px, py) > blueClip;
                        g[i] = gv;
                    }
                    if (clipped)
                        continue;
                    const double w = e / (t + 0.004);
                    lessMean(g);
                    double gg = 0;
                    for (double v : g)
                        gg += v * v;
                    if (gg == 0.0)
                        continue;
                    for (int channel = 0; channel < 2; ++channel) {
                        const Plane &plane = channel == 0 ? red : blue;
                        // Positions are exact in f32: the same points as
                        // (j / 4 - 5) + (k - 6) pixels along the radius.
                        float along[kPositions];
                        for (int m = 0; m < kPositions; ++m) {
                            // Example: trial 24 at the profile's middle, k = 6, reads position 48,
                            // which is 48 / 4 - 11 = 1 pixel outwards, the shift that trial stands
                            // for.
                            const float t = float(m) * 0.25f - 11.0f;
                            along[m] = plane.sample(fx + t * ux, fy + t * uy);
                        }
                        double q[kTrials];
                        int J = 0;
                        double best = -INFINITY;
                        for (int j = 0; j < kTrials; ++j) {
                            double c[kProfile];
                            for (int i = 0; i < kProfile; ++i)
                                c[i] = along[j + 4 * i];
                            lessMean(c);
                            q[j] = correlation(g, c);
                            // The strict comparison keeps the first of equal maxima.
                            if (q[j] > best) {
                                best = q[j];
                                J = j;
                            }
                        }
                        // A maximum at either end may lie beyond the range searched and lacks a
                        // neighbour for the parabola below.
                        if (J == 0 || J == 40 || !(q[J] >= 0.9))
                            continue;
                        const double p = q[J - 1] - 2 * q[J] + q[J + 1];
                        // The vertex of the parabola through the maximum and its neighbours.
                        // Correlations 0.90, 0.96 and 0.94 give p = -0.08 and an offset of 0.25;
                        // with J = 24 the shift is 24.25 / 4 - 5 = 1.0625 pixels.
                        const double offset =
                            p < 0 ? std::clamp(0.5 * (q[J - 1] - q[J + 1]) / p, -0.5, 0.5) : 0.0;
                        // Stronger edges and better matches weigh more in the fit.
                        const CaSample sample{r, (J + offset) * 0.25 - 5.0, q[J] * w};
                        (channel == 0 ? redLists : blueLists)[size_t(run)].push_back(sample);
                    }
                }
            }
        }
    });
    std::vector<CaSample> reds, blues;
    // Joined in run order, not in the order the threads finish, so that the sums in the fit come
    // out the same each time.
    for (int run = 0; run < kRuns; ++run) {
        reds.insert(reds.end(), redLists[size_t(run)].begin(), redLists[size_t(run)].end());
        blues.insert(blues.end(), blueLists[size_t(run)].begin(), blueLists[size_t(run)].end());
    }
    // A failed fit leaves a zero shift, which correctLateralCa skips; the other channel is
    // unaffected.
    if (!fitRadialShift(std::move(reds), R, result.red, result.redEdges))
        result.red = {}, result.redEdges = 0;
    if (!fitRadialShift(std::move(blues), R, result.blue, result.blueEdges))
        result.blue = {}, result.blueEdges = 0;
    return result;
}

// Gives each red and blue site the value found where the lens displaced its detail to, by
// Catmull-Rom within that colour's own plane.
void correctLateralCa(std::span<float> mosaic, int W, int H, const int pattern[2][2], const LateralCa &ca)
{
    Layout layout;
    if (!layoutOf(pattern, layout) || W <= 0 || H <= 0 || mosaic.size() < size_t(W) * size_t(H))
        return;
    if (ca.red.a == 0 && ca.red.b == 0 && ca.blue.a == 0 && ca.blue.b == 0)
        return;
    const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0, R = std::hypot(double(W), double(H)) / 2.0;
    for (int channel = 0; channel < 2; ++channel) {
        const RadialShift &shift = channel == 0 ? ca.red : ca.blue;
        // A channel without a shift keeps its exact samples, and a coefficient that is not finite
        // would spoil every position.
        if ((shift.a == 0 && shift.b == 0) || !std::isfinite(shift.a) || !std::isfinite(shift.b))
            continue;
        const int x0 = layout.x0[channel == 0 ? 0 : 3], y0 = layout.y0[channel == 0 ? 0 : 3];
        const int pw = (W + 1 - x0) / 2, ph = (H + 1 - y0) / 2;
        if (pw <= 0 || ph <= 0)
            continue;
        // The uncorrected plane, so that every read sees the old samples.
        std::vector<float> copy(size_t(pw) * size_t(ph));
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i)
                copy[size_t(j) * size_t(pw) + size_t(i)] =
                    mosaic[size_t(y0 + 2 * j) * size_t(W) + size_t(x0 + 2 * i)];
        const auto at = [&](int i, int j) {
            return copy[size_t(std::clamp(j, 0, ph - 1)) * size_t(pw) + size_t(std::clamp(i, 0, pw - 1))];
        };
        // Threads read the copy and write separate rows of the plane, so the order of the pieces
        // does not matter.
        workers::forRows(ph, [&](int first, int last) {
            for (int j = first; j < last; ++j)
                for (int i = 0; i < pw; ++i) {
                    const double X = x0 + 2 * i, Y = y0 + 2 * j;
                    const double dx = X - cx, dy = Y - cy, r2 = (dx * dx + dy * dy) / (R * R);
                    // The fitted shift R * (a * r + b * r^3) divided by the distance R * r, plus
                    // 1: with a = 0.001 and b = 0 a site 3000 pixels out reads 3 pixels further
                    // out.
                    const double k = 1.0 + shift.a + shift.b * r2;
                    // Past these bounds the four taps would all repeat the edge sample, so the
                    // clamp changes no value and keeps the index small.
                    const double px = std::clamp((cx + dx * k - x0) / 2.0, -2.0, double(pw) + 1.0);
                    const double py = std::clamp((cy + dy * k - y0) / 2.0, -2.0, double(ph) + 1.0);
                    const double fi = std::floor(px), fj = std::floor(py);
                    const int ii = int(fi), jj = int(fj);
                    const double tx = px - fi, ty = py - fj;
                    double wx[4], wy[4];
                    for (int n = 0; n < 2; ++n) {
                        const double t = n == 0 ? tx : ty;
                        double *w = n == 0 ? wx : wy;
                        const double t2 = t * t, t3 = t2 * t;
                        // At t = 0 the weights are 0, 1, 0, 0 and the sample comes through
                        // unchanged; at t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625.
                        w[0] = -0.5 * t3 + t2 - 0.5 * t;
                        w[1] = 1.5 * t3 - 2.5 * t2 + 1.0;
                        w[2] = -1.5 * t3 + 2.0 * t2 + 0.5 * t;
                        w[3] = 0.5 * t3 - 0.5 * t2;
                    }
                    double v = 0;
                    for (int b = 0; b < 4; ++b) {
                        double across = 0;
                        for (int a = 0; a < 4; ++a)
                            across += wx[a] * at(ii - 1 + a, jj - 1 + b);
                        v += wy[b] * across;
                    }
                    const float c00 = at(ii, jj), c10 = at(ii + 1, jj), c01 = at(ii, jj + 1),
                                c11 = at(ii + 1, jj + 1);
                    // The negative outer weights can overshoot beside a hard edge, so the result
                    // is held within the four nearest samples.
                    const float lo = std::min({c00, c10, c01, c11}), hi = std::max({c00, c10, c01, c11});
                    mosaic[size_t(Y) * size_t(W) + size_t(X)] = std::clamp(float(v), lo, hi);
                }
        });
    }
}

} // namespace lens
