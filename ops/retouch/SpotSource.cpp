/*
 * Searches circles of candidate places around a spot or stroke for the one that best replaces it.
 * Both searches work in pixels, measure the rings around the target once, then add up ring
 * mismatch, inner variance and a small charge for distance for each candidate that fits in the
 * picture. They return fractions of the picture size, but the spot search gives a position and the
 * stroke search an offset. Pixels are read one at a time through the fetcher, and nothing is kept
 * between calls.
 */
#include "ops/retouch/SpotSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace retouch {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// Log luminance of the pixel under (px, py): truncated toward zero, clamped.
float sampleAt(double px, double py, int W, int H, const PixelFetcher &fetch)
{
    // Casting NaN or a value beyond int's range is undefined, so non-finite positions become 0 and
    // the rest are limited before the cast.
    const double tx = std::isfinite(px) ? std::clamp(std::trunc(px), -1e9, 1e9) : 0.0;
    const double ty = std::isfinite(py) ? std::clamp(std::trunc(py), -1e9, 1e9) : 0.0;
    const int x = std::clamp(int(tx), 0, W - 1), y = std::clamp(int(ty), 0, H - 1);
    float rgba[4];
    fetch(x, y, 1, rgba);
    return logLuminance(rgba);
}

// Stores the inner then the outer sample of each angle, so equal indexes in two rings of the same
// kind mean the same direction and relative radius.
std::vector<float> ring(double cx, double cy, double r, int angles, double inner, double outer, int W, int H,
                        const PixelFetcher &fetch)
{
    std::vector<float> v;
    v.reserve(std::size_t(angles) * 2);
    for (int k = 0; k < angles; ++k) {
        const double theta = k * kTwoPi / angles;
        for (const double rho : {inner * r, outer * r})
            v.push_back(sampleAt(cx + rho * std::cos(theta), cy + rho * std::sin(theta), W, H, fetch));
    }
    return v;
}

// Mean squared difference: rings that differ by 0.5 throughout give 0.25. Both must come from the
// same profile function, as b is indexed by a's length.
double ringDistance(const std::vector<float> &a, const std::vector<float> &b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float d = a[i] - b[i];
        sum += double(d * d);
    }
    return sum / double(a.size());
}

// The radius is a fraction of the longer side: 0.01 of a 4000 x 3000 picture is 40 pixels. The
// floor of 1 matches shapeOf in Retouch.cpp.
double pixelRadius(double radius, int W, int H)
{
    return std::max(1.0, radius * std::max(W, H));
}

double segmentDistance(PointD p, PointD a, PointD b)
{
    const double ex = b.x - a.x, ey = b.y - a.y, len2 = ex * ex + ey * ey;
    if (len2 > 0) {
        // Limiting u to 0..1 measures to the nearer end when the projection falls beyond the
        // segment.
        const double u = std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / len2, 0.0, 1.0);
        return std::hypot(p.x - (a.x + u * ex), p.y - (a.y + u * ey));
    }
    return std::hypot(p.x - a.x, p.y - a.y);
}

} // namespace

std::vector<float> spotRingProfile(double cx, double cy, double r, int W, int H, const PixelFetcher &fetch)
{
    return ring(cx, cy, r, 48, 1.25, 1.7, W, H, fetch);
}

std::vector<float> strokeRingProfile(double cx, double cy, double r, int W, int H, const PixelFetcher &fetch)
{
    return ring(cx, cy, r, 16, 1.3, 1.8, W, H, fetch);
}

PointD findSpotSource(double x, double y, double radius, int W, int H, const PixelFetcher &fetch)
{
    if (W <= 0 || H <= 0 || !fetch)
        return {x, y};
    const double r = pixelRadius(radius, W, H);
    const double cx = x * W, cy = y * H;
    // The fallback if every candidate is rejected: with W = 1000 and r = 20, x = 0.5 becomes 0.56.
    PointD result{std::clamp(x + 3 * r / W, 0.0, 1.0), y};
    const std::vector<float> T = spotRingProfile(cx, cy, r, W, H, fetch);
    double best = 1e30;
    for (const double L : {2.4, 3.2, 4.2})
        for (int j = 0; j < 16; ++j) {
            const double theta = j * kTwoPi / 16;
            const double ux = cx + L * r * std::cos(theta), uy = cy + L * r * std::sin(theta);
            // The 1.8 r margin holds the whole 1.7 r ring inside the picture, so no candidate is
            // judged on repeated edge pixels.
            if (ux < 1.8 * r || uy < 1.8 * r || ux + 1.8 * r >= W || uy + 1.8 * r >= H)
                continue;
            const double ringTerm = ringDistance(T, spotRingProfile(ux, uy, r, W, H, fetch));
            float values[24];
            float mean = 0;
            for (int k = 0; k < 24; ++k) {
                // Cycles through 0.3, 0.6 and 0.9 r, eight samples on each, to cover the inside of
                // the candidate.
                const double a = k * kTwoPi / 24, rho = (0.3 + 0.3 * (k % 3)) * r;
                values[k] = sampleAt(ux + rho * std::cos(a), uy + rho * std::sin(a), W, H, fetch);
                mean += values[k];
            }
            mean /= 24.0f;
            float var = 0;
            for (const float v : values)
                var += (v - mean) * (v - mean);
            var /= 24.0f;
            // The last term settles near ties in favour of closer places: 0.0048 at L = 2.4
            // against 0.0084 at 4.2. A NaN score fails the comparison below and cannot win.
            const double score = ringTerm + 2.0 * var + 0.002 * L;
            if (score < best) {
                best = score;
                result = {ux / W, uy / H};
            }
        }
    return result;
}

PointD findStrokeSource(const std::vector<PointD> &points, double radius, int W, int H,
                        const PixelFetcher &fetch)
{
    if (points.empty() || W <= 0 || H <= 0 || !fetch)
        return {0, 0};
    const double r = pixelRadius(radius, W, H);
    std::vector<PointD> P;
    P.reserve(points.size());
    for (const PointD &p : points)
        P.push_back({p.x * W, p.y * H});
    // Path length from the first point up to each point, used to place samples evenly along the
    // stroke.
    std::vector<double> cumulative(P.size(), 0.0);
    for (std::size_t i = 1; i < P.size(); ++i)
        cumulative[i] = cumulative[i - 1] + std::hypot(P[i].x - P[i - 1].x, P[i].y - P[i - 1].y);
    const double Lt = cumulative.back();
    // Spacing that gives at most 16 samples, and none closer than r: a length of 300 with r = 10
    // steps by 20, a length of 60 steps by 10 and gives 7.
    const double e = std::max(Lt / 15, r);
    std::vector<PointD> samples;
    std::size_t segment = 0;
    for (int k = 0;; ++k) {
        const double s = k * e;
        // The 1e-9 lets the sample at the very end survive rounding; the negated test also stops
        // on a NaN length.
        if (!(s <= Lt + 1e-9) || samples.size() >= 16)
            break;
        if (P.size() == 1) {
            samples.push_back(P[0]);
            break;
        }
        // s only grows, so the search resumes where it stopped. It halts at the last segment,
        // which keeps segment + 1 a valid index.
        while (segment + 2 < P.size() && cumulative[segment + 1] < s)
            ++segment;
        const double length = cumulative[segment + 1] - cumulative[segment];
        // Repeated points make a segment of length 0, where u = 0 avoids dividing by zero.
        const double u = length > 0 ? std::clamp((s - cumulative[segment]) / length, 0.0, 1.0) : 0.0;
        samples.push_back({P[segment].x + u * (P[segment + 1].x - P[segment].x),
                           P[segment].y + u * (P[segment + 1].y - P[segment].y)});
    }
    std::vector<std::vector<float>> T;
    for (const PointD &s : samples)
        T.push_back(strokeRingProfile(s.x, s.y, r, W, H, fetch));
    double minX = P[0].x, maxX = minX, minY = P[0].y, maxY = minY;
    for (const PointD &p : P) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    PointD result{3 * r / W, 0};
    double best = 1e30;
    for (const double L : {2.4, 3.2, 4.2, 5.5, 7.0})
        for (int i = 0; i < 24; ++i) {
            const double theta = i * kTwoPi / 24;
            const double gx = L * r * std::cos(theta), gy = L * r * std::sin(theta);
            // Testing the shifted bounding box covers every point of the path; the margin equals
            // the outer stroke ring's radius.
            if (minX + gx < 1.8 * r || minY + gy < 1.8 * r || maxX + gx + 1.8 * r >= W ||
                maxY + gy + 1.8 * r >= H)
                continue;
            if (P.size() >= 2) {
                bool tooClose = false;
                for (std::size_t k = 0; k < samples.size() && !tooClose; ++k) {
                    const PointD moved{samples[k].x + gx, samples[k].y + gy};
                    // Each shifted sample is held against the whole unshifted path, so the source
                    // does not run over the stroke itself. For a long level stroke, a shift of 2.4
                    // r straight up passes, but one along the stroke fails.
                    for (std::size_t q = 0; q + 1 < P.size() && !tooClose; ++q)
                        tooClose = segmentDistance(moved, P[q], P[q + 1]) < 2.2 * r;
                }
                if (tooClose)
                    continue;
            }
            double sum = 0;
            for (std::size_t k = 0; k < samples.size(); ++k) {
                const double sx = samples[k].x + gx, sy = samples[k].y + gy;
                const double ringTerm = ringDistance(T[k], strokeRingProfile(sx, sy, r, W, H, fetch));
                double s1 = 0, s2 = 0;
                for (int m = 0; m < 9; ++m) {
                    // Radii cycle through 0, 0.35 and 0.7 r, so the centre is read three times and
                    // weighs more in the variance.
                    const double a = m * kTwoPi / 9, rho = (m % 3) * 0.35 * r;
                    const double v = sampleAt(sx + rho * std::cos(a), sy + rho * std::sin(a), W, H, fetch);
                    s1 += v;
                    s2 += v * v;
                }
                const double mean = s1 / 9;
                // Rounding can take this difference slightly below zero on flat areas, hence the
                // floor.
                const double var = std::max(0.0, s2 / 9 - mean * mean);
                sum += ringTerm + 2 * var;
            }
            // Averaging over the samples keeps the distance charge equally strong for short and
            // long strokes.
            const double score = sum / double(samples.size()) + 0.002 * L;
            if (score < best) {
                best = score;
                result = {gx / W, gy / H};
            }
        }
    return result;
}

} // namespace retouch

namespace heal {

// Leaves sx and sy as they were when there is no picture. The fetcher only borrows the pixels, for
// the length of this call. The stored values are a position, from which shapeOf subtracts x and y;
// an offset from findStrokeSource would need them added first.
void sourceFor(Spot &spot, const float *pixels, int W, int H)
{
    if (!pixels || W <= 0 || H <= 0)
        return;
    const PointD source =
        retouch::findSpotSource(spot.x, spot.y, spot.radius, W, H, retouch::arrayFetcher(pixels, W));
    spot.sx = source.x;
    spot.sy = source.y;
}

} // namespace heal
