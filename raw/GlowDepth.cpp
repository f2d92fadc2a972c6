#include "raw/GlowDepth.h"
#include "raw/MaskScan.h"

#include "platform/ReleasePages.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The means of a row of the glow depth's box round that are not +0.0, as
// runs of them: runs[i] covers xs from runs[i].x, runs[i].length long, with
// its means from values[runs[i].at] on. Everywhere else the mean is +0.0.
struct RowMeans {
    struct Run {
        int x, length;
        size_t at;
    };
    std::vector<Run> runs;
    std::vector<float> values;
};

// The window length of a box of radius r around step i of n.
double boxCount(int i, int n, int r)
{
    return double(std::min(n - 1, i + r) - std::max(0, i - r) + 1);
}

// The row pass of a box round over the glow depth, where only the clipped
// pixels (at `at`, rising) may be other than +0.0: a few in most pictures.
// It gives the same means as a running sum in double over the whole row,
// added to before taken from at each step: the clipped values are added to and
// taken from the running sum in the same order (value a added at step
// max(0, a - r), taken at step a + r + 1, additions first within a step),
// and the +0.0 of the others change no sum (it is never -0.0), so it works
// out the mean only while the sum is not zero, where the whole pass took
// every pixel; a row with no value other than zero stays as it is.
void boxDepthRow(const float *row, const std::vector<int> &at, int width, int r, RowMeans &out)
{
    out.runs.clear();
    out.values.clear();
    bool any = false;
    for (int x : at)
        any |= row[x] != 0.0f;
    if (!any) {
        for (int x : at)
            if (std::signbit(row[x])) {
                out.runs.push_back({x, 1, out.values.size()});
                out.values.push_back(row[x]);
            }
        return;
    }
    const size_t n = at.size();
    size_t added = 0, taken = 0;
    double sum = 0.0;
    for (int i = 0; i < width;) {
        for (;;) {
            const bool canAdd = added < n && at[added] <= i + r;
            const bool canTake = taken < added && at[taken] + r + 1 <= i;
            if (canAdd && (!canTake || std::max(0, at[added] - r) <= at[taken] + r + 1))
                sum += double(row[at[added++]]);
            else if (canTake)
                sum -= double(row[at[taken++]]);
            else
                break;
        }
        // The sum holds until the next addition or taking.
        int next = width;
        if (added < n)
            next = std::min(next, std::max(0, at[added] - r));
        if (taken < added)
            next = std::min(next, at[taken] + r + 1);
        if (sum != 0.0) {
            out.runs.push_back({i, next - i, out.values.size()});
            double count = 0.0;
            float mean = 0.0f;
            for (int s = i; s < next; ++s) {
                const double c = boxCount(s, width, r);
                if (c != count)
                    count = c, mean = float(sum / count);
                out.values.push_back(mean);
            }
        }
        i = next;
    }
}

// The column pass of a box round over the glow depth, from the row means,
// with the unclipped pixels left at +0.0 (xs: each row's clipped xs): the
// column sums run over all rows in the order of the whole-column running
// sum, over the row means' runs alone (+0.0 elsewhere), and the means are
// worked out at the clipped pixels only. A column of zeros keeps its row
// means, as a box pass leaves a line of zeros.
void boxDepthColumns(float *depth, const std::vector<std::vector<int>> &xs, int width, int height, int r,
                     const std::vector<RowMeans> &means)
{
    constexpr int chunk = 256;
    const int chunks = (width + chunk - 1) / chunk;
    workers::forRows(chunks, [&](int first, int last) {
        std::vector<double> sum(chunk);
        std::vector<uint8_t> any(chunk);
        for (int ci = first; ci < last; ++ci) {
            const int x0 = ci * chunk, x1 = std::min(width, x0 + chunk);
            // Each run of a row crossing [x0, x1), from its first x there;
            // the runs rise along the row, so those before x0 are skipped
            // by a search.
            const auto eachInside = [&](const RowMeans &m, const auto &body) {
                auto run = std::partition_point(m.runs.begin(), m.runs.end(),
                                                [&](const RowMeans::Run &r) { return r.x + r.length <= x0; });
                for (; run != m.runs.end() && run->x < x1; ++run) {
                    const int from = std::max(x0, run->x), to = std::min(x1, run->x + run->length);
                    for (int x = from; x < to; ++x)
                        body(x, m.values[run->at + size_t(x - run->x)]);
                }
            };
            std::fill(sum.begin(), sum.end(), 0.0);
            std::fill(any.begin(), any.end(), uint8_t(0));
            for (const RowMeans &m : means)
                eachInside(m, [&](int x, float v) { any[size_t(x - x0)] |= v != 0.0f; });
            int lo = 0, hi = -1; // window [lo, hi]
            for (int i = 0; i < height; ++i) {
                const int wantHi = std::min(height - 1, i + r), wantLo = std::max(0, i - r);
                while (hi < wantHi)
                    eachInside(means[size_t(++hi)], [&](int x, float v) { sum[size_t(x - x0)] += double(v); });
                while (lo < wantLo)
                    eachInside(means[size_t(lo++)], [&](int x, float v) { sum[size_t(x - x0)] -= double(v); });
                const double count = double(hi - lo + 1);
                float *depthRow = depth + size_t(i) * size_t(width);
                const std::vector<int> &row = xs[size_t(i)];
                for (auto at = std::lower_bound(row.begin(), row.end(), x0); at != row.end() && *at < x1; ++at) {
                    const int x = *at;
                    if (any[size_t(x - x0)]) {
                        depthRow[x] = float(sum[size_t(x - x0)] / count);
                        continue;
                    }
                    float kept = 0.0f;
                    for (const RowMeans::Run &run : means[size_t(i)].runs)
                        if (x >= run.x && x < run.x + run.length)
                            kept = means[size_t(i)].values[run.at + size_t(x - run.x)];
                    depthRow[x] = kept;
                }
            }
        }
    });
}

} // namespace

unset::Buffer<float> glowDepthOf(const uint8_t *clipped, int width, int height)
{
    const size_t count = size_t(width) * size_t(height);
    const float inf = std::numeric_limits<float>::max() / 4;
    // Every pass below writes the clipped pixels alone, a small part of most
    // pictures, and leaves the others at +0.0: a large plane is zeroed by
    // giving its pages back, so that the pages of the unclipped stretches
    // are never made (the block, a spent plane of the picture's size, was
    // written before; filled, its 96 MB in a 24 MP picture were all faulted
    // in and written).
    unset::Buffer<float> depth(count);
    const bool zeroed =
        count * sizeof(float) >= unset::kHugeFrom && pages::zero(depth.data(), count * sizeof(float));
    // Each row's clipped xs, found on the pool with the depth's start; the
    // passes below visit those alone.
    std::vector<std::vector<int>> xs(static_cast<size_t>(height));
    workers::forRows(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uint8_t *row = clipped + size_t(y) * size_t(width);
            float *out = depth.data() + size_t(y) * size_t(width);
            if (!zeroed)
                std::fill(out, out + width, 0.0f);
            for (int x = maskscan::nextFlagged(row, 0, width); x < width; x = maskscan::nextFlagged(row, x + 1, width)) {
                xs[size_t(y)].push_back(x);
                out[x] = inf;
            }
        }
    });
    const float diagonal = 1.4142135f;
    auto relax = [&](int y, int x, int dy, int dx, float step) {
        const int yy = y + dy, xx = x + dx;
        if (yy < 0 || xx < 0 || yy >= height || xx >= width)
            return;
        float &d = depth[size_t(y) * size_t(width) + size_t(x)];
        d = std::min(d, depth[size_t(yy) * size_t(width) + size_t(xx)] + step);
    };
    // An unclipped pixel stays at 0 (no neighbour is below it): the passes,
    // serial by nature, visit only the clipped ones, a small part of most
    // pictures.
    for (int y = 0; y < height; ++y) {
        for (const int x : xs[size_t(y)]) {
            relax(y, x, 0, -1, 1.0f);
            relax(y, x, -1, -1, diagonal);
            relax(y, x, -1, 0, 1.0f);
            relax(y, x, -1, 1, diagonal);
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        for (auto at = xs[size_t(y)].rbegin(); at != xs[size_t(y)].rend(); ++at) {
            const int x = *at;
            relax(y, x, 0, 1, 1.0f);
            relax(y, x, 1, 1, diagonal);
            relax(y, x, 1, 0, 1.0f);
            relax(y, x, 1, -1, diagonal);
        }
    }
    // Two box rounds, each leaving the unclipped pixels at +0.0.
    const int radius = std::max(2, std::max(width, height) / 400);
    std::vector<RowMeans> means(static_cast<size_t>(height));
    for (int pass = 0; pass < 2; ++pass) {
        workers::forRows(height, [&](int first, int last) {
            for (int y = first; y < last; ++y)
                boxDepthRow(depth.data() + size_t(y) * size_t(width), xs[size_t(y)], width, radius,
                            means[size_t(y)]);
        });
        boxDepthColumns(depth.data(), xs, width, height, radius, means);
    }
    return depth;
}
