#include "recipe/MaskDrawing.h"

#include "recipe/ParallelRanges.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

    std::vector<const Edge *> active;
    std::vector<double> crossings;
    size_t next = 0;
    for (int y = 0; y < height; ++y) {
        while (next < edges.size() && edges[next].rowBegin <= y)
            active.push_back(&edges[next++]);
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

// One round dab with a one-pixel soft edge.
void paintDab(std::vector<float> &plane, int width, int height, double cx, double cy, double r, DabMode mode,
              Box &touched)
{
    const int x0 = int(std::clamp(std::floor(cx - r - 1), 0.0, double(width)));
    const int x1 = int(std::clamp(std::ceil(cx + r + 1), -1.0, double(width - 1)));
    const int y0 = int(std::clamp(std::floor(cy - r - 1), 0.0, double(height)));
    const int y1 = int(std::clamp(std::ceil(cy + r + 1), -1.0, double(height - 1)));
    if (x0 > x1 || y0 > y1)
        return;
    touched.add(x0, y0, x1, y1);
    for (int y = y0; y <= y1; ++y) {
        const double dy = y + 0.5 - cy;
        float *row = plane.data() + size_t(y) * width;
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - cx;
            const double u = std::clamp(r + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
            if (u <= 0)
                continue;
            if (mode == DabMode::Raise)
                row[x] = std::max(row[x], float(u));
            else
                row[x] = std::min(row[x], float(1 - u));
        }
    }
}

// The part [t0, t1] of the segment a -> b that lies in the rectangle; false
// when none does.
bool clipSegment(PointD a, PointD b, double left, double top, double right, double bottom, double &t0,
                 double &t1)
{
    t0 = 0;
    t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - left, right - a.x, a.y - top, bottom - a.y};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t0 <= t1;
}

void paintStroke(std::vector<float> &target, const PixelStroke &stroke, int width, int height, DabMode mode,
                 Box &touched)
{
    const double r = stroke.radius;
    const double step = std::max(0.5, r / 4);
    // Dabs whose centre lies outside this rectangle cannot touch the plane,
    // so long segments far outside it cost nothing.
    const double margin = r + 2;
    const double left = -margin, top = -margin, right = width + margin, bottom = height + margin;

    PointD previous = stroke.points.front();
    paintDab(target, width, height, previous.x, previous.y, r, mode, touched);
    for (size_t i = 1; i < stroke.points.size(); ++i) {
        const PointD p = stroke.points[i];
        const double length = std::hypot(p.x - previous.x, p.y - previous.y);
        const double n = std::max(1.0, std::ceil(length / step));
        double t0 = 0, t1 = 0;
        if (clipSegment(previous, p, left, top, right, bottom, t0, t1)) {
            const auto first = int64_t(std::max(1.0, std::floor(t0 * n)));
            const auto last = int64_t(std::min(n, std::ceil(t1 * n)));
            for (int64_t k = first; k <= last; ++k) {
                const double f = double(k) / n;
                paintDab(target, width, height, previous.x + (p.x - previous.x) * f,
                         previous.y + (p.y - previous.y) * f, r, mode, touched);
            }
        }
        previous = p;
    }
}

} // namespace

void paintStrokes(std::vector<float> &plane, const std::vector<PixelStroke> &strokes, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    std::vector<float> scratch;
    for (const PixelStroke &stroke : strokes) {
        if (stroke.points.empty())
            continue;
        const bool soft = stroke.flow < 1 || stroke.density < 1;
        Box touched;
        if (!soft) {
            paintStroke(plane, stroke, width, height, stroke.erase ? DabMode::Erase : DabMode::Raise,
                        touched);
            continue;
        }
        if (scratch.empty())
            scratch.assign(plane.size(), 0.0f);
        paintStroke(scratch, stroke, width, height, DabMode::Raise, touched);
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
