/*
 * Turns a picture into weighted straight segments. The picture is shrunk to a grey preview and
 * smoothed, and a gradient strength and a level-line angle are computed per preview pixel. Regions
 * then grow from the strongest pixels downwards, and those that prove long, narrow and well filled
 * become segments along their principal axis, scaled back to picture pixels. The regions share one
 * mask of used pixels, so the seed order decides which region gets a pixel. For that reason the
 * growing runs sequentially, while smoothing and gradients are split by rows over the worker pool.
 */
#include "ops/geometry/LineSegments.h"

#include "ops/geometry/GreyPreview.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <numeric>

namespace geometry {

namespace {

constexpr std::size_t maxSegments = 400;

// One pass of the 3 x 3 box: rows, then columns, the border value repeated.
// Every value is its own sum, so any split of rows gives the same bits.
void boxPass(std::span<float> plane, int w, int h, std::vector<float> &rows)
{
    const std::size_t width = std::size_t(w);
    rows.resize(plane.size());
    workers::forRows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *in = plane.data() + std::size_t(y) * width;
            float *out = rows.data() + std::size_t(y) * width;
            for (int i = 0; i < w; ++i)
                out[i] = (in[std::max(0, i - 1)] + in[i] + in[std::min(w - 1, i + 1)]) / 3.0f;
        }
    });
    // The column pass reads the rows above and below, which may belong to another worker's band,
    // so the row pass must be complete before it starts. Writing back into the plane is possible
    // because the input now lies in the scratch rows.
    workers::forRows(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *above = rows.data() + std::size_t(std::max(0, y - 1)) * width;
            const float *row = rows.data() + std::size_t(y) * width;
            const float *below = rows.data() + std::size_t(std::min(h - 1, y + 1)) * width;
            float *out = plane.data() + std::size_t(y) * width;
            for (std::size_t x = 0; x < width; ++x)
                out[x] = (above[x] + row[x] + below[x]) / 3.0f;
        }
    });
}

// Smallest angle between two directions in radians, both from -pi to pi. Their plain difference
// can reach a full turn, so anything above half a turn is taken the other way round: 170 and -170
// degrees differ by 340, which becomes 20.
double angleApart(double a, double b)
{
    double d = std::abs(a - b);
    if (d > std::numbers::pi)
        d = 2 * std::numbers::pi - d;
    return d;
}

} // namespace

std::vector<LineSegment> findLineSegments(const float *rgba, int width, int height)
{
    std::vector<LineSegment> segments;
    if (!rgba || width < 32 || height < 32)
        return segments;

    FloatPlane grey = greyPreview(rgba, width, height, 1200);
    const int pw = grey.width, ph = grey.height;
    // The factors lead from preview pixels back to picture pixels. They are kept per axis because
    // the two sides need not shrink by exactly the same ratio.
    const double scaleX = double(width) / pw, scaleY = double(height) / ph;
    unset::Buffer<float> &p = grey.values;
    {
        // Two passes turn a single bright pixel into the weights 1 2 3 2 1 (over 9) along each
        // axis, a softer falloff than one box gives. The scratch plane is allocated once for both.
        std::vector<float> scratch;
        boxPass(p, pw, ph, scratch);
        boxPass(p, pw, ph, scratch);
    }

    const std::size_t count = std::size_t(pw) * std::size_t(ph);
    // Border pixels keep magnitude 0, since the 3 x 3 gradient has no full neighbourhood there.
    // They therefore never become seeds.
    std::vector<float> magnitude(count, 0.0f), angle(count, 0.0f);
    const auto at = [&](int x, int y) { return p[std::size_t(y) * std::size_t(pw) + std::size_t(x)]; };
    workers::forRows(ph, [&](int first, int last) {
        for (int y = std::max(first, 1); y < std::min(last, ph - 1); ++y)
            for (int x = 1; x + 1 < pw; ++x) {
                // Sobel differences divided by 8, so a ramp rising by 1 per pixel gives exactly 1:
                // (2 + 4 + 2) / 8.
                const float gx = ((at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1)) -
                                  (at(x - 1, y - 1) + 2 * at(x - 1, y) + at(x - 1, y + 1))) /
                                 8.0f;
                const float gy = ((at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1)) -
                                  (at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1))) /
                                 8.0f;
                const std::size_t i = std::size_t(y) * std::size_t(pw) + std::size_t(x);
                magnitude[i] = std::sqrt(gx * gx + gy * gy);
                // This is the direction of (-gy, gx), the gradient turned by a quarter turn, so it
                // runs along the edge. It keeps its sign: the two sides of a thin line point
                // opposite ways and grow into separate regions.
                angle[i] = std::atan2(gx, -gy);
            }
    });

    std::vector<float> strong;
    strong.reserve(count);
    // Nearly flat pixels are left out of the ranking; otherwise a large even sky would pull the
    // threshold down.
    for (float m : magnitude)
        if (m > 1e-5f)
            strong.push_back(m);
    if (strong.size() < 500)
        return segments;
    const std::size_t n = strong.size();
    // The rank lies four fifths of the way up: for n = 500 it is 10000 / 25 = 400, so about a
    // fifth of the ranked pixels reach the threshold. The floor of 0.004 keeps faint noise from
    // seeding in a nearly flat picture.
    const std::size_t rank = (80 * n / 4) / 25;
    std::nth_element(strong.begin(), strong.begin() + std::ptrdiff_t(rank), strong.end());
    const float threshold = std::max(strong[rank], 0.004f);
    strong = {};

    // Seeds strongest first; equal magnitudes in reading order.
    std::vector<std::uint32_t> seeds;
    for (std::size_t i = 0; i < count; ++i)
        if (magnitude[i] >= threshold)
            seeds.push_back(std::uint32_t(i));
    std::stable_sort(seeds.begin(), seeds.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return magnitude[a] > magnitude[b]; });

    // Lengths are in preview pixels: a longer side of 1200 asks for at least 42.
    const double minLength = 0.035 * std::max(pw, ph);
    // Joining takes half the seed threshold, so an edge can continue through weaker stretches, but
    // no region starts in one.
    const float joinThreshold = 0.5f * threshold;
    const double tolerance = std::numbers::pi / 8;
    std::vector<std::uint8_t> used(count, 0);
    std::vector<std::uint32_t> region;
    for (const std::uint32_t seed : seeds) {
        if (used[seed])
            continue;
        // A used pixel stays used even when its region is rejected below, so it cannot seed or
        // join a later one.
        used[seed] = 1;
        region.assign(1, seed);
        // The mean direction is kept as summed sines and cosines, because averaging the angles
        // themselves fails at the wrap: 179 and -179 degrees would average to 0 instead of 180.
        double sumSin = std::sin(double(angle[seed])), sumCos = std::cos(double(angle[seed]));
        double regionAngle = angle[seed];
        // The region is its own queue: pixels appended in the loop are visited later, so the size
        // must be read again on every turn.
        for (std::size_t k = 0; k < region.size(); ++k) {
            const int x = int(region[k] % std::uint32_t(pw)), y = int(region[k] / std::uint32_t(pw));
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    // Staying one pixel inside the border also keeps the neighbour indices within
                    // the arrays.
                    if ((dx == 0 && dy == 0) || nx < 1 || ny < 1 || nx >= pw - 1 || ny >= ph - 1)
                        continue;
                    const std::size_t i = std::size_t(ny) * std::size_t(pw) + std::size_t(nx);
                    if (used[i] || magnitude[i] < joinThreshold ||
                        angleApart(angle[i], regionAngle) > tolerance)
                        continue;
                    used[i] = 1;
                    region.push_back(std::uint32_t(i));
                    sumSin += std::sin(double(angle[i]));
                    sumCos += std::cos(double(angle[i]));
                    regionAngle = std::atan2(sumSin, sumCos);
                }
        }
        if (region.size() < 12)
            continue;

        // Centroid weighted by gradient strength. The total is above zero, since every member has
        // at least the join threshold, which is 0.002 or more.
        double total = 0, cx = 0, cy = 0;
        for (const std::uint32_t i : region) {
            const double m = magnitude[i];
            total += m;
            cx += m * double(i % std::uint32_t(pw));
            cy += m * double(i / std::uint32_t(pw));
        }
        cx /= total;
        cy /= total;
        double sxx = 0, syy = 0, sxy = 0;
        for (const std::uint32_t i : region) {
            const double m = magnitude[i];
            const double dx = double(i % std::uint32_t(pw)) - cx, dy = double(i / std::uint32_t(pw)) - cy;
            sxx += m * dx * dx;
            syy += m * dy * dy;
            sxy += m * dx * dy;
        }
        // The principal axis from the weighted second moments. A level row of pixels has syy = sxy
        // = 0 and gives 0; an upright column has sxx = sxy = 0 and gives a quarter turn.
        const double phi = std::atan2(2 * sxy, sxx - syy) / 2;
        const double c = std::cos(phi), s = std::sin(phi);
        double minAlong = 0, maxAlong = 0, minAcross = 0, maxAcross = 0;
        bool first = true;
        for (const std::uint32_t i : region) {
            const double dx = double(i % std::uint32_t(pw)) - cx, dy = double(i / std::uint32_t(pw)) - cy;
            const double along = dx * c + dy * s, across = dy * c - dx * s;
            if (first) {
                minAlong = maxAlong = along;
                minAcross = maxAcross = across;
                first = false;
            }
            minAlong = std::min(minAlong, along);
            maxAlong = std::max(maxAlong, along);
            minAcross = std::min(minAcross, across);
            maxAcross = std::max(maxAcross, across);
        }
        const double length = maxAlong - minAlong;
        // The added 1 counts pixels rather than centre distances, so a single row of pixels has
        // thickness 1.
        const double thickness = maxAcross - minAcross + 1;
        // The last test asks for enough pixels to fill the shape: length 100 and thickness 5 pass
        // the limit of 6 and then need 3 * 100 / 2 = 150 pixels. It drops sparse, ragged regions
        // that merely span a long distance.
        if (length < minLength || thickness > std::max(3.0, 0.06 * length) ||
            double(region.size()) < std::min(3.0, thickness) * length / 2)
            continue;
        LineSegment segment;
        // Preview indices name pixel centres, so 0.5 is added before scaling to reach the
        // coordinates where a pixel covers i to i + 1.
        segment.x0 = (cx + minAlong * c + 0.5) * scaleX;
        segment.y0 = (cy + minAlong * s + 0.5) * scaleY;
        segment.x1 = (cx + maxAlong * c + 0.5) * scaleX;
        segment.y1 = (cy + maxAlong * s + 0.5) * scaleY;
        // The root of the mean gradient makes contrast count less than length: four times the
        // contrast only doubles the weight. The length is still in preview pixels.
        segment.weight = length * std::sqrt(total / double(region.size()));
        segments.push_back(segment);
    }

    std::stable_sort(segments.begin(), segments.end(),
                     [](const LineSegment &a, const LineSegment &b) { return a.weight > b.weight; });
    if (segments.size() > maxSegments)
        segments.resize(maxSegments);
    return segments;
}

} // namespace geometry
