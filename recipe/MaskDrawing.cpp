#include "recipe/MaskDrawing.h"

#include "recipe/CapsuleRow.h"
#include "recipe/ParallelRanges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace maskdraw {

namespace {

struct Edge {
    double xa, ya, xb, yb; // from the previous point to the next
    int rowBegin, rowEnd;  // rows that may cross it, inclusive
};

int clampedRow(double v, int height)
{
    return int(std::clamp(v, -1.0, double(height)));
}

} // namespace

void fillPolygon(std::vector<float> &plane, const std::vector<PointD> &points, int width, int height)
{
    const size_t n = points.size();
    if (n < 3 || width <= 0 || height <= 0)
        return;

    // Edges sorted by their first row and kept in an active list, so a row
    // only looks at the edges that can cross it.
    std::vector<Edge> edges;
    edges.reserve(n);
    for (size_t j = 0; j < n; ++j) {
        const PointD &a = points[(j + n - 1) % n];
        const PointD &b = points[j];
        if (a.y == b.y)
            continue; // a horizontal edge is never crossed
        const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
        const int begin = std::max(0, clampedRow(std::floor(lo - 0.5) - 1, height));
        const int end = std::min(height - 1, clampedRow(std::ceil(hi - 0.5) + 1, height));
        if (begin <= end)
            edges.push_back({a.x, a.y, b.x, b.y, begin, end});
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge &l, const Edge &r) { return l.rowBegin < r.rowBegin; });

    // Bands of rows on the workers, each with its own active list; more
    // bands than workers, as a shape may fill only some of the rows.
    const auto band = [&](int first, int last) {
        std::vector<const Edge *> active;
        std::vector<double> crossings;
        size_t next = 0;
        for (int y = first; y < last; ++y) {
            for (; next < edges.size() && edges[next].rowBegin <= y; ++next)
                if (edges[next].rowEnd >= y)
                    active.push_back(&edges[next]);
            active.erase(
                std::remove_if(active.begin(), active.end(), [y](const Edge *e) { return e->rowEnd < y; }),
                active.end());
            const double yc = y + 0.5;
            crossings.clear();
            for (const Edge *e : active)
                if ((yc < e->yb) != (yc < e->ya))
                    crossings.push_back(e->xa + (e->xb - e->xa) * (yc - e->ya) / (e->yb - e->ya));
            std::sort(crossings.begin(), crossings.end());
            float *row = plane.data() + size_t(y) * width;
            for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
                const int from = int(std::clamp(std::round(crossings[k]), 0.0, double(width)));
                const int to = int(std::clamp(std::round(crossings[k + 1]), 0.0, double(width)));
                std::fill(row + from, row + std::max(from, to), 1.0f);
            }
        }
    };
    const int threads = parallel::threadCount(height, 64, 16);
    if (threads <= 1 || edges.size() < 64)
        band(0, height);
    else
        workers::forPieces(height, std::min(height, 4 * threads), threads, band);
}

namespace {

enum class DabMode { Raise, Erase };

struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    void add(int ax0, int ay0, int ax1, int ay1)
    {
        if (x1 < x0) {
            *this = {ax0, ay0, ax1, ay1};
            return;
        }
        x0 = std::min(x0, ax0);
        y0 = std::min(y0, ay0);
        x1 = std::max(x1, ax1);
        y1 = std::max(y1, ay1);
    }
};

// A straight run of round dabs with a one-pixel soft edge: centres at
// a + d * (k / n) for k = kFirst..kLast, each giving a pixel the coverage
// u = clamp(r + 0.5 - distance, 0, 1). A pixel takes the largest u of the run
// (the smallest 1 - u when erasing), which comes from the dab nearest to it:
// so the run is drawn row by row over its own outline, pixels well inside
// it set at once and only the edge worked out dab by dab, instead of every
// dab painting its whole square.
struct DabRun {
    PointD a, d;
    double n = 1;
    int64_t kFirst = 0, kLast = 0;

    PointD centre(int64_t k) const
    {
        const double f = double(k) / n;
        return {a.x + d.x * f, a.y + d.y * f};
    }
};

// The first and last pixel column whose centre lies in [lo, hi], within the plane.
std::pair<int, int> columns(double lo, double hi, int width)
{
    const double first = std::clamp(std::ceil(lo - 0.5), 0.0, double(width));
    const double last = std::clamp(std::floor(hi - 0.5), -1.0, double(width - 1));
    return {int(first), int(last)};
}

// Per row, one span of columns that the stroke being drawn has already set
// whole (to 1, or to 0 when erasing): nothing later in the same stroke can
// change them, so its runs skip them. A dense path then costs the pixels it
// newly covers rather than a full dab per point.
struct SetSpans {
    std::vector<std::pair<int, int>> rows; // [first, last]; empty when first > last

    void clear(const Box &touched)
    {
        for (int y = touched.y0; y <= touched.y1; ++y)
            rows[size_t(y)] = {1, 0};
    }
};

// The rows [first, last) one worker draws: every stroke is drawn band by
// band, each band on its own, so the strokes keep their order in each.
struct Rows {
    int first = 0, last = 0;
};

void paintRun(std::vector<float> &plane, int width, Rows rows, const DabRun &run, double r, DabMode mode,
              Box &touched, SetSpans &set)
{
    const PointD first = run.centre(run.kFirst), last = run.centre(run.kLast);
    // Every pixel a dab reaches lies within r + 0.5 of a centre; one more
    // pixel keeps rounding on the safe side.
    const double outer = r + 1.5;
    const int y0 =
        int(std::clamp(std::floor(std::min(first.y, last.y) - outer), double(rows.first), double(rows.last)));
    const int y1 = int(std::clamp(std::ceil(std::max(first.y, last.y) + outer), double(rows.first) - 1,
                                  double(rows.last - 1)));
    if (y0 > y1)
        return;
    // Within `inner` of the segment a dab lies nearer than r - 0.5, wherever
    // the pixel falls between two dabs: the coverage is 1 there.
    const double spacing = std::hypot(run.d.x, run.d.y) / run.n;
    const double reach = r - 0.5 - 1e-3;
    const double inner2 = reach > 0 ? reach * reach - 0.25 * spacing * spacing : -1;
    const double inner = inner2 > 0 ? std::sqrt(inner2) : -1;
    const double length2 = run.d.x * run.d.x + run.d.y * run.d.y;

    const auto exact = [&](int x, double yc, float &value) {
        const double px = x + 0.5;
        int64_t k0 = run.kFirst;
        if (length2 > 0) {
            const double along = ((px - run.a.x) * run.d.x + (yc - run.a.y) * run.d.y) / length2 * run.n;
            const double clamped = std::clamp(std::floor(along), double(run.kFirst), double(run.kLast));
            k0 = int64_t(clamped);
        }
        double best = 0;
        for (int64_t k = std::max(run.kFirst, k0 - 1); k <= std::min(run.kLast, k0 + 2); ++k) {
            const PointD c = run.centre(k);
            const double dy = yc - c.y, dx = px - c.x;
            best = std::max(best, std::clamp(r + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0));
        }
        if (best <= 0)
            return;
        if (mode == DabMode::Raise)
            value = std::max(value, float(best));
        else
            value = std::min(value, float(1 - best));
    };

    for (int y = y0; y <= y1; ++y) {
        const double yc = y + 0.5;
        double lo = 0, hi = 0;
        if (!capsuleRow(first, last, outer, yc, lo, hi))
            continue;
        const auto [xa, xb] = columns(lo, hi, width);
        if (xa > xb)
            continue;
        touched.add(xa, y, xb, y);
        int ia = xb + 1, ib = xb; // the columns set whole; none unless found
        if (inner > 0 && capsuleRow(first, last, inner, yc, lo, hi)) {
            const auto [a, b] = columns(lo + 1e-3, hi - 1e-3, width);
            if (a <= b) {
                ia = std::max(a, xa);
                ib = std::min(b, xb);
            }
        }
        float *row = plane.data() + size_t(y) * width;
        auto &[sa, sb] = set.rows[size_t(y)];
        // Calls fn(x) for the columns from..to outside the set span.
        const auto outsideSet = [&, sa = sa, sb = sb](int from, int to, auto fn) {
            for (int x = from; x <= std::min(to, sa - 1); ++x)
                fn(x);
            for (int x = std::max(from, sb + 1); x <= to; ++x)
                fn(x);
        };
        outsideSet(xa, std::min(xb, ia - 1), [&](int x) { exact(x, yc, row[x]); });
        if (mode == DabMode::Raise)
            outsideSet(ia, ib, [row](int x) { row[x] = std::max(row[x], 1.0f); });
        else
            outsideSet(ia, ib, [row](int x) { row[x] = std::min(row[x], 0.0f); });
        outsideSet(std::max(xa, ib + 1), xb, [&](int x) { exact(x, yc, row[x]); });
        if (ia <= ib) {
            if (sa <= sb && ia <= sb + 1 && ib >= sa - 1) {
                sa = std::min(sa, ia);
                sb = std::max(sb, ib);
            } else if (sa > sb || ib - ia > sb - sa) {
                sa = ia;
                sb = ib;
            }
        }
    }
}

void paintStroke(std::vector<float> &target, const PixelStroke &stroke, int width, Rows rows, DabMode mode,
                 Box &touched, SetSpans &set)
{
    const double r = stroke.radius;
    const double step = std::max(0.5, r / 4);
    PointD previous = stroke.points.front();
    paintRun(target, width, rows, DabRun{previous, {0, 0}, 1, 0, 0}, r, mode, touched, set);
    for (size_t i = 1; i < stroke.points.size(); ++i) {
        const PointD p = stroke.points[i];
        const double length = std::hypot(p.x - previous.x, p.y - previous.y);
        const double n = std::max(1.0, std::ceil(length / step));
        const DabRun run{previous, {p.x - previous.x, p.y - previous.y}, n, 1, int64_t(n)};
        paintRun(target, width, rows, run, r, mode, touched, set);
        previous = p;
    }
}

// Paints the strokes in order over the rows of one band.
void paintBand(std::vector<float> &plane, std::vector<float> &scratch,
               const std::vector<PixelStroke> &strokes, int width, Rows rows, SetSpans &set)
{
    for (const PixelStroke &stroke : strokes) {
        if (stroke.points.empty())
            continue;
        const bool soft = stroke.flow < 1 || stroke.density < 1;
        Box touched;
        if (!soft) {
            paintStroke(plane, stroke, width, rows, stroke.erase ? DabMode::Erase : DabMode::Raise, touched,
                        set);
            set.clear(touched);
            continue;
        }
        paintStroke(scratch, stroke, width, rows, DabMode::Raise, touched, set);
        set.clear(touched);
        for (int y = touched.y0; y <= touched.y1; ++y) {
            for (int x = touched.x0; x <= touched.x1; ++x) {
                const size_t i = size_t(y) * width + x;
                const float w = scratch[i];
                if (w <= 0)
                    continue;
                scratch[i] = 0;
                const float amount = float(w * stroke.flow);
                float &v = plane[i];
                if (stroke.erase)
                    v = std::max(0.0f, v - amount);
                else if (stroke.density > v)
                    v = float(std::min(double(v + amount), stroke.density));
            }
        }
    }
}

} // namespace

void paintStrokes(std::vector<float> &plane, const std::vector<PixelStroke> &strokes, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    const bool anySoft = std::any_of(strokes.begin(), strokes.end(),
                                     [](const PixelStroke &s) { return s.flow < 1 || s.density < 1; });
    std::vector<float> scratch(anySoft ? plane.size() : 0, 0.0f);
    SetSpans set{std::vector<std::pair<int, int>>(size_t(height), {1, 0})};
    // The bands share the planes and the set spans row by row, never a row.
    const auto band = [&](int first, int last) {
        paintBand(plane, scratch, strokes, width, {first, last}, set);
    };
    const int threads = parallel::threadCount(height, 64, 16);
    if (threads <= 1)
        band(0, height);
    else
        workers::forPieces(height, std::min(height, 4 * threads), threads, band);
}

namespace {

// Mean of the 2R + 1 samples round each one, indices past the ends taken
// from the end samples. Prefix sums make it cost the same for any R.
//
// L sequences are worked at once, sample i of sequence c at
// values[i * sampleStep + c * laneStep]: each prefix sum is a chain of
// dependent additions, and running L chains side by side (and working out
// the window of each index once for all L) keeps the core busy, for a brush
// overlay rebuild within 2 ms. Every sequence still adds and scales in the
// one-sequence order, so each mean is the same to the bit.
template <int L>
void boxMeans(float *values, int n, std::ptrdiff_t sampleStep, std::ptrdiff_t laneStep, int64_t R,
              std::vector<double> &prefix)
{
    prefix.resize((size_t(n) + 1) * L);
    for (int c = 0; c < L; ++c)
        prefix[size_t(c)] = 0;
    for (int i = 0; i < n; ++i) {
        const float *v = values + i * sampleStep;
        const double *from = prefix.data() + size_t(i) * L;
        double *to = prefix.data() + (size_t(i) + 1) * L;
        for (int c = 0; c < L; ++c)
            to[c] = from[c] + v[c * laneStep];
    }
    double first[L], last[L];
    for (int c = 0; c < L; ++c) {
        first[c] = values[c * laneStep];
        last[c] = values[(n - 1) * sampleStep + c * laneStep];
    }
    const double norm = 1.0 / double(2 * R + 1);
    for (int i = 0; i < n; ++i) {
        const int64_t lo = i - R, hi = i + R;
        const auto before = double(std::max<int64_t>(0, -lo));
        const auto after = double(std::max<int64_t>(0, hi - (n - 1)));
        const int64_t a = std::max<int64_t>(lo, 0), b = std::min<int64_t>(hi, n - 1);
        const double *pa = prefix.data() + size_t(a) * L;
        const double *pb = prefix.data() + (size_t(b) + 1) * L;
        float *out = values + i * sampleStep;
        for (int c = 0; c < L; ++c)
            out[c * laneStep] = float((before * first[c] + after * last[c] + (pb[c] - pa[c])) * norm);
    }
}

} // namespace

void blurPlane(std::vector<float> &plane, int width, int height, double x)
{
    if (!(x > 0.5) || width <= 0 || height <= 0 || plane.size() < size_t(width) * height)
        return;
    // Far beyond the plane's size the mean no longer depends on the radius in
    // any float digit; the cap only keeps the integer maths defined.
    const auto R = int64_t(std::max(1.0, std::round(1.2 * std::min(x, 1e12))));
    constexpr int rowGroup = 8; // rows along which the horizontal pass runs side by side
    constexpr int block = 16;   // columns the vertical pass runs side by side
    for (int pass = 0; pass < 3; ++pass) {
        parallel::ranges(height, parallel::threadCount(height, 16, 64), [&](int begin, int end) {
            std::vector<double> prefix;
            int y = begin;
            for (; y + rowGroup <= end; y += rowGroup)
                boxMeans<rowGroup>(plane.data() + size_t(y) * width, width, 1, width, R, prefix);
            for (; y < end; ++y)
                boxMeans<1>(plane.data() + size_t(y) * width, width, 1, width, R, prefix);
        });
        const int blocks = (width + block - 1) / block;
        parallel::ranges(blocks, parallel::threadCount(blocks, 16, 4), [&](int begin, int end) {
            std::vector<double> prefix;
            for (int b = begin; b < end; ++b) {
                const int x0 = b * block, count = std::min(block, width - x0);
                if (count == block) {
                    boxMeans<block>(plane.data() + x0, height, width, 1, R, prefix);
                    continue;
                }
                for (int c = 0; c < count; ++c)
                    boxMeans<1>(plane.data() + x0 + c, height, width, 1, R, prefix);
            }
        });
    }
}

} // namespace maskdraw
