#include "ops/detail/DefringeSettings.h"
#include "ops/detail/DefringeWork.h"
#include "ops/detail/Luminance.h"

#include <algorithm>
#include <cmath>
#include <limits>

void RowRing::fit(int w, int h)
{
    width = w;
    height = std::max(1, h);
    const size_t n = size_t(width) * size_t(height);
    if (values.size() < n)
        values.resize(n);
}

namespace {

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

// max(0, luminance), a luminance that is not finite taken as 0 (the test
// written so that it vectorises).
float litLevel(const float *p)
{
    const float y = luminanceOf(p);
    return std::max(0.0f, std::fabs(y) <= std::numeric_limits<float>::max() ? y : 0.0f);
}

// The column pass of a box mean, one output row at a time, with the running
// sums of the whole-plane filter: they start with rows 0..r and walk down the
// plane, so every row comes out with the same bits. Row y needs the source's
// rows from y - r to y + r + 1 (clipped).
class ColumnMean {
public:
    ColumnMean(RowRing &source, std::vector<double> &sums, int width, int rows, int radius)
        : m_source(source), m_sums(sums), m_width(width), m_rows(rows), m_r(std::clamp(radius, 0, rows - 1))
    {
    }
    int reach() const { return m_r + 1; }
    void row(int y, float *out)
    {
        const int w = m_width, r = m_r;
        double *sums = m_sums.data();
        if (y == 0) {
            std::fill_n(sums, w, 0.0);
            for (int j = 0; j <= r; ++j) {
                const float *in = m_source.at(j);
#pragma omp simd
                for (int c = 0; c < w; ++c)
                    sums[c] += in[c];
            }
        }
        const double inverse = 1.0 / double(std::min(y + r, m_rows - 1) - std::max(y - r, 0) + 1);
#pragma omp simd
        for (int c = 0; c < w; ++c)
            out[c] = float(sums[c] * inverse);
        if (y + r + 1 < m_rows) {
            const float *add = m_source.at(y + r + 1);
#pragma omp simd
            for (int c = 0; c < w; ++c)
                sums[c] += add[c];
        }
        if (y - r >= 0) {
            const float *sub = m_source.at(y - r);
#pragma omp simd
            for (int c = 0; c < w; ++c)
                sums[c] -= sub[c];
        }
    }

private:
    RowRing &m_source;
    std::vector<double> &m_sums;
    int m_width, m_rows, m_r;
};

// The column pass of a minimum or maximum: exact, so a plain scan of the
// clipped window gives the whole-plane filter's values.
template <bool Maximum>
void columnExtreme(RowRing &source, int y, int radius, int rows, int width, float *out)
{
    const int a = std::max(0, y - radius), b = std::min(rows - 1, y + radius);
    std::copy_n(source.at(a), width, out);
    for (int j = a + 1; j <= b; ++j) {
        const float *in = source.at(j);
#pragma omp simd
        for (int c = 0; c < width; ++c)
            out[c] = Maximum ? std::max(out[c], in[c]) : std::min(out[c], in[c]);
    }
}

class BandPipeline {
public:
    BandPipeline(const Defringe &d, bool fringes, bool edges, const float *buffer, int width, int rows,
                 int longSide, DefringeWork &work)
        : m_fringes(fringes), m_edges(edges), m_buffer(buffer), m_w(width), m_rows(rows), m_work(work),
          m_A(defringeuse::scaledRadius(longSide, 1500)),
          m_meanFirst(work.meanRows, work.sums[0], width, rows, 1),
          m_keepMean(work.keep, work.sums[1], width, rows, 3 * m_A),
          m_ratioMean{{work.ratio[0], work.sums[2], width, rows, 3 * m_A},
                      {work.ratio[1], work.sums[3], width, rows, 3 * m_A},
                      {work.ratio[2], work.sums[4], width, rows, 3 * m_A}},
          m_R(edgeRadius(d, longSide)), m_soft(std::max(1, m_R / 2)),
          m_lowMean(work.lowMeans, work.sums[5], width, rows, m_soft),
          m_highMean(work.highMeans, work.sums[6], width, rows, m_soft)
    {
        for (std::vector<double> &s : work.sums)
            if (s.size() < size_t(width))
                s.resize(size_t(width));
        for (std::vector<float> &l : work.line)
            if (l.size() < size_t(width))
                l.resize(size_t(width));
        m_purpleCentre = float(285.0 + 0.6 * defringeuse::clampedOr(d.purpleHue, -50.0, 50.0, 0.0));
        m_greenCentre = float(120.0 + 0.6 * defringeuse::clampedOr(d.greenHue, -50.0, 50.0, 0.0));
        m_pa = float(defringeuse::clampedOr(d.purpleAmount, 0.0, 100.0, 0.0) / 100.0);
        m_ga = float(defringeuse::clampedOr(d.greenAmount, 0.0, 100.0, 0.0) / 100.0);
        m_halo = float(defringeuse::clampedOr(d.edgeHalo, 0.0, 100.0, 0.0) / 100.0);
        m_colour = float(defringeuse::clampedOr(d.edgeColor, 0.0, 100.0, 0.0) / 100.0);
        // Each ring holds the rows between the oldest its reader still needs
        // and the newest that reader has pulled in, never more than the
        // buffer's rows (then no slot is reused).
        const auto fit = [&](RowRing &ring, int height) { ring.fit(width, std::min(height, rows)); };
        if (fringes) {
            fit(work.meanRows, 2 * m_meanFirst.reach());
            fit(work.maxRows, 4 * m_A + 1);
            fit(work.minRows, 4 * m_A + 1);
            const int keepRows = 2 * m_keepMean.reach();
            for (RowRing *ring : {&work.strength, &work.keep, &work.ratio[0], &work.ratio[1], &work.ratio[2]})
                fit(*ring, keepRows);
        }
        if (edges) {
            fit(work.lowRows, 2 * m_R + 1);
            fit(work.highRows, 2 * m_R + 1);
            fit(work.lowMeans, 2 * m_lowMean.reach());
            fit(work.highMeans, 2 * m_highMean.reach());
            fit(work.level, m_R + m_lowMean.reach() + 2);
        }
    }

    // Band row y of the buffer: the fringe removal's value, then the edge
    // clean-up's, written to `out` (which may be `start` or the buffer's row).
    void finish(int y, const float *start, float *out)
    {
        const size_t w = size_t(m_w);
        const float *in = m_buffer + size_t(y) * w * 4;
        float *kb = m_work.line[4].data(),
              *q[3] = {m_work.line[5].data(), m_work.line[6].data(), m_work.line[7].data()};
        const float *strength = nullptr;
        // The column sums walk every row from the buffer's top, context
        // rows included; only the last row's means are kept.
        if (m_fringes) {
            for (; m_fringeMeansDone <= y; ++m_fringeMeansDone) {
                const int j = m_fringeMeansDone;
                pullFringe(j);
                m_keepMean.row(j, kb);
                for (int ch = 0; ch < 3; ++ch)
                    m_ratioMean[ch].row(j, q[ch]);
            }
            strength = m_work.strength.at(y);
            start = in;
        }
        float *lo = m_work.line[0].data(), *hi = m_work.line[1].data();
        const float *level = nullptr;
        if (m_edges) {
            for (; m_edgeMeansDone <= y; ++m_edgeMeansDone) {
                const int j = m_edgeMeansDone;
                pullEdges(j);
                m_lowMean.row(j, lo);
                m_highMean.row(j, hi);
            }
            level = m_work.level.at(y);
        }
        for (size_t x = 0; x < w; ++x) {
            float p[4];
            std::copy_n(start + x * 4, 4, p);
            if (m_fringes && strength[x] > 0.0f) {
                const float s = strength[x] * smoothstep(0.35f, 0.7f, kb[x]);
                if (s > 0.0f) {
                    const float lum = luminanceOf(p);
                    for (int ch = 0; ch < 3; ++ch)
                        p[ch] = p[ch] + (q[ch][x] / kb[x] * lum - p[ch]) * s;
                }
            }
            if (m_edges) {
                const float contrast = hi[x] - lo[x];
                const float C = smoothstep(1.0f, 2.5f, contrast);
                if (C > 0.0f) {
                    const float e = std::max(0.0f, level[x] - lo[x]);
                    const float H = std::clamp(e / std::max(0.01f, contrast), 0.0f, 1.0f);
                    const float gain =
                        std::exp2(-m_halo * C * (1.0f - smoothstep(0.5f, 0.9f, H)) * e * 0.85f);
                    const float keep = 1.0f - 0.9f * C * m_colour * smoothstep(0.05f, 0.2f, H) *
                                                  (1.0f - smoothstep(0.75f, 0.95f, H));
                    const float yo = luminanceOf(p);
                    for (int c = 0; c < 3; ++c)
                        p[c] = gain * (yo + keep * (p[c] - yo));
                }
            }
            std::copy_n(p, 4, out + x * 4);
        }
    }

private:
    static int edgeRadius(const Defringe &d, int longSide)
    {
        const double f = defringeuse::clampedOr(d.edgeWidth, 0.0, 100.0, 50.0) / 100.0 * 10.0 + 1.0;
        return std::max(1, int(std::lround(double(longSide) * f / 6000.0)));
    }

    int last(int y) const { return std::min(y, m_rows - 1); }
    const float *pixelRow(int y) const { return m_buffer + size_t(y) * size_t(m_w) * 4; }

    // Luminance's row means.
    void pullLuminance(int y)
    {
        for (; m_luminanceDone <= y; ++m_luminanceDone) {
            const float *p = pixelRow(m_luminanceDone);
            float *line = m_work.line[0].data();
            for (int x = 0; x < m_w; ++x)
                line[x] = litLevel(p + size_t(x) * 4);
            rowBoxMean(line, m_work.meanRows.at(m_luminanceDone), m_w, 1);
        }
    }

    // Log luminance of the means, with its row maxima and minima.
    void pullLogMeans(int y)
    {
        for (; m_logDone <= y; ++m_logDone) {
            const int j = m_logDone;
            pullLuminance(last(j + m_meanFirst.reach()));
            float *hi = m_work.maxRows.at(j), *lo = m_work.minRows.at(j);
            m_meanFirst.row(j, hi);
            for (int x = 0; x < m_w; ++x)
                lo[x] = hi[x] = std::log2(hi[x] + 0.01f);
            rowMinMax(hi, m_w, 2 * m_A, true, m_work.scratch);
            rowMinMax(lo, m_w, 2 * m_A, false, m_work.scratch);
        }
    }

    // Fringe strength, and the row means of the keep weight and the ratios.
    void pullFringe(int y)
    {
        const int target = last(y + m_keepMean.reach());
        for (; m_fringeDone <= target; ++m_fringeDone) {
            const int j = m_fringeDone;
            pullLogMeans(last(j + 2 * m_A));
            float *contrast = m_work.line[4].data(), *low = m_work.line[5].data();
            columnExtreme<true>(m_work.maxRows, j, 2 * m_A, m_rows, m_w, contrast);
            columnExtreme<false>(m_work.minRows, j, 2 * m_A, m_rows, m_w, low);
            for (int x = 0; x < m_w; ++x)
                contrast[x] -= low[x];
            fringeRow(pixelRow(j), contrast, m_work.strength.at(j));
            const float *in[4] = {m_work.line[0].data(), m_work.line[1].data(), m_work.line[2].data(),
                                  m_work.line[3].data()};
            float *out[4] = {m_work.keep.at(j), m_work.ratio[0].at(j), m_work.ratio[1].at(j),
                             m_work.ratio[2].at(j)};
            rowBoxMeans(in, out, 4, m_w, 3 * m_A);
        }
    }

    // One row's strength, with its keep weights and ratios in lines 0 to 3.
    void fringeRow(const float *pixels, float *contrast, float *strength)
    {
        float *keep = m_work.line[0].data(), *r0 = m_work.line[1].data(), *r1 = m_work.line[2].data(),
              *r2 = m_work.line[3].data();
        // The edge-and-colour factor takes contrast's place once read.
        float *factor = contrast;
        const int n = m_w;
        // First every pixel as if it looked like no fringe (c = 0), with its
        // edge-and-colour factor (0 where it has no hue to weigh), in a loop
        // that vectorises; then the few with a factor other than 0 again,
        // with their hue.
#pragma omp simd
        for (int i = 0; i < n; ++i) {
            const float *p = pixels + size_t(i) * 4;
            const float rc = std::max(0.0f, p[0]), gc = std::max(0.0f, p[1]), bc = std::max(0.0f, p[2]);
            const float y = luminanceOf(p);
            const bool lit = y > 1e-6f;
            const float q0 = std::min(4.0f, rc / y), q1 = std::min(4.0f, gc / y), q2 = std::min(4.0f, bc / y);
            keep[i] = lit ? 1.0f : 0.0f;
            r0[i] = lit ? q0 : 0.0f;
            r1[i] = lit ? q1 : 0.0f;
            r2[i] = lit ? q2 : 0.0f;
            const float mx = std::max(std::max(rc, gc), bc), mn = std::min(std::min(rc, gc), bc);
            const float g = smoothstep(0.06f, 0.25f, (mx - mn) / mx) * smoothstep(1.0f, 2.5f, contrast[i]);
            factor[i] = lit && mx > 1e-6f ? g : 0.0f;
        }
        float *ratio[3] = {r0, r1, r2};
        for (int i = 0; i < n; ++i) {
            strength[i] = 0.0f;
            // Most pixels are grey or away from edges: their factor is 0, and
            // with finite channels (which a factor of exactly 0 implies) so
            // are both products, whatever the hue.
            const float g = factor[i];
            if (g == 0.0f)
                continue;
            const float *p = pixels + size_t(i) * 4;
            const float rc = std::max(0.0f, p[0]), gc = std::max(0.0f, p[1]), bc = std::max(0.0f, p[2]);
            const float y = luminanceOf(p);
            const float mx = std::max({rc, gc, bc}), mn = std::min({rc, gc, bc});
            const float hue = hueOf(rc, gc, bc, mx, mn);
            const float pw = hueWeight(hue, m_purpleCentre, m_pa);
            const float gw = hueWeight(hue, m_greenCentre, m_ga);
            const float c = std::max(pw, gw) * g;
            const float k = 1.0f - c;
            strength[i] = std::max(pw * m_pa, gw * m_ga) * g;
            keep[i] = k;
            const float channels[3] = {rc, gc, bc};
            for (int ch = 0; ch < 3; ++ch)
                ratio[ch][i] = std::min(4.0f, channels[ch] / y) * k;
        }
    }

    // Edge clean-up: log luminance and its row extremes.
    void pullLevels(int y)
    {
        for (; m_levelDone <= y; ++m_levelDone) {
            const int j = m_levelDone;
            const float *p = pixelRow(j);
            float *level = m_work.level.at(j), *low = m_work.lowRows.at(j), *high = m_work.highRows.at(j);
            for (int x = 0; x < m_w; ++x)
                low[x] = high[x] = level[x] = std::log2(litLevel(p + size_t(x) * 4) + 0.005f);
            rowMinMax(low, m_w, m_R, false, m_work.scratch);
            rowMinMax(high, m_w, m_R, true, m_work.scratch);
        }
    }

    // The column extremes' row means.
    void pullEdges(int y)
    {
        const int target = last(y + m_lowMean.reach());
        for (; m_edgeDone <= target; ++m_edgeDone) {
            const int j = m_edgeDone;
            pullLevels(last(j + m_R));
            float *low = m_work.line[2].data(), *high = m_work.line[3].data();
            columnExtreme<false>(m_work.lowRows, j, m_R, m_rows, m_w, low);
            columnExtreme<true>(m_work.highRows, j, m_R, m_rows, m_w, high);
            const float *in[2] = {low, high};
            float *out[2] = {m_work.lowMeans.at(j), m_work.highMeans.at(j)};
            rowBoxMeans(in, out, 2, m_w, m_soft);
        }
    }

    const bool m_fringes, m_edges;
    const float *m_buffer;
    const int m_w, m_rows;
    DefringeWork &m_work;
    const int m_A;
    ColumnMean m_meanFirst, m_keepMean, m_ratioMean[3];
    const int m_R, m_soft;
    ColumnMean m_lowMean, m_highMean;
    float m_purpleCentre = 0, m_greenCentre = 0, m_pa = 0, m_ga = 0, m_halo = 0, m_colour = 0;
    int m_luminanceDone = 0, m_logDone = 0, m_fringeDone = 0, m_fringeMeansDone = 0;
    int m_levelDone = 0, m_edgeDone = 0, m_edgeMeansDone = 0;
};

} // namespace

void defringeBand(const Defringe &defringe, bool fringes, bool edges, const float *buffer, int width,
                  int rows, int bandFirst, int bandRows, int longSide, const DefringeRows &to,
                  DefringeWork &work)
{
    if (width <= 0 || rows <= 0 || bandRows <= 0)
        return;
    BandPipeline pipeline(defringe, fringes, edges, buffer, width, rows, longSide, work);
    for (int j = 0; j < bandRows; ++j)
        pipeline.finish(bandFirst + j, fringes ? nullptr : to.start(j), to.out(j));
}
