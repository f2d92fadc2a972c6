/*
 * Merges an exposure bracket into one linear picture by a weighted mean per pixel. The constructor
 * measures the reference's clip level and accumulates the reference with zero shift; add() then
 * passes each further frame through the same accumulate(), which divides by the frame's gain and
 * lowers its weight near clipping and where the scene moved. The running sums and weights lie on
 * the reference's pixel grid, beside a fallback picture from the lowest-gain frame so far.
 * result() divides sums by weights and leans on the fallback where little weight was gathered.
 * Rows are worked in bands that write only their own pixels.
 */
#include "ops/hdr/BracketMerge.h"

#include "ops/colour/WideLoops.h"
#include "ops/hdr/PlaneHelpers.h"
#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>

namespace hdr {

namespace {

// Both factors are widened before the product, so a large picture does not overflow int.
std::size_t pixelsOf(const HdrFrame &f)
{
    return std::size_t(f.width) * std::size_t(f.height);
}

float maxChannel(const float *p)
{
    return std::max({p[0], p[1], p[2]});
}

} // namespace

// Pairs reference pixel (x, y) with frame pixel (x + dx, y + dy) and takes the median of frame /
// reference, so a brighter frame gives more than 1. A return of 0 means no estimate, not a gain.
double estimateFrameGain(const std::vector<float> &referencePreview, const std::vector<float> &framePreview,
                         int width, int height, int dx, int dy)
{
    const int w = width, h = height;
    if (w <= 0 || h <= 0 || referencePreview.size() < std::size_t(w) * std::size_t(h) ||
        framePreview.size() < std::size_t(w) * std::size_t(h))
        return 0;
    std::vector<float> ratios;
    // The bounds keep both pixels inside the picture: dx = 3 visits x from 0 to w - 4, dx = -3
    // starts at x = 3.
    for (int y = std::max(0, -dy); y < std::min(h, h - dy); ++y)
        for (int x = std::max(0, -dx); x < std::min(w, w - dx); ++x) {
            const float r = referencePreview[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            const float f = framePreview[std::size_t(y + dy) * std::size_t(w) + std::size_t(x + dx)];
            if (r > 0.02f && r < 0.7f && f > 0.02f && f < 0.7f)
                ratios.push_back(f / r);
        }
    // The count is held against the whole preview, not the overlap: 600 x 400 needs 4800 ratios
    // however large the shift. Under 50 pixels the quotient is 0, hence the separate test for an
    // empty list.
    if (ratios.empty() || ratios.size() < std::size_t(w) * std::size_t(h) / 50)
        return 0;
    // For an even count this is the upper of the two middle ratios; nth_element places it without
    // sorting the rest.
    const auto middle = ratios.begin() + std::ptrdiff_t(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    return *middle;
}

namespace {

// Clip levels of a frame: 0.98 x the 99.95th percentile over every fifth
// pixel of its largest channel (when `peak`) and of each channel (when
// `channels`), clamped to 0.25..8. The samples are gathered on the pool and
// the selections run side by side.
struct FrameLevels {
    float peak = 0;
    float channel[3] = {0, 0, 0};
};

FrameLevels frameLevels(const HdrFrame &frame, bool peak, bool channels)
{
    FrameLevels levels;
    const std::size_t n = pixelsOf(frame);
    // Rounded up, so pixels 0, 5, 10 and so on are all counted: n = 11 gives 3 samples, the last
    // at pixel 10.
    const std::size_t m = (n + 4) / 5;
    std::vector<float> samples[4];
    // Entry j names what samples[j] holds: 0 to 2 for a channel, 3 for the largest channel. Only
    // the lists asked for are filled.
    int lists[4], count = 0;
    if (peak)
        lists[count++] = 3;
    if (channels)
        for (int c = 0; c < 3; ++c)
            lists[count++] = c;
    if (count == 0)
        return levels;
    // Sized beforehand because the bands write by index side by side; push_back would race.
    for (int j = 0; j < count; ++j)
        samples[j].resize(m);
    const int chunk = 4096;
    const int pieces = int((m + chunk - 1) / chunk);
    forBands(pieces, [&](int first, int last) {
        const std::size_t end = std::min(m, std::size_t(last) * chunk);
        for (std::size_t i = std::size_t(first) * chunk; i < end; ++i) {
            const float *p = frame.rgb.data() + i * 15;
            for (int j = 0; j < count; ++j)
                samples[j][i] = lists[j] == 3 ? maxChannel(p) : p[lists[j]];
        }
    });
    float values[4] = {0, 0, 0, 0};
    const double fraction = 0.9995;
    // Each list has its own samples and its own result, so the selections share nothing they write
    // to.
    const auto select = [&](int first, int last) {
        for (int j = first; j < last; ++j)
            percentilesInPlace(samples[j], &fraction, &values[j], 1);
    };
    if (workers::poolSize() > 1)
        workers::forPieces(count, count, count, select);
    else
        select(0, count);
    for (int j = 0; j < count; ++j) {
        // A percentile of 1.0 gives 0.98. A dark frame whose percentile is 0.1 gets 0.25, so its
        // brightest pixels are not taken for clipped ones.
        const float level = std::clamp(0.98f * values[j], 0.25f, 8.0f);
        if (lists[j] == 3)
            levels.peak = level;
        else
            levels.channel[lists[j]] = level;
    }
    return levels;
}

// out[x] = the larger of out[x] and in[x] over n values (a NaN in `in` is
// passed over, as std::max passes it).
HALVEX_WIDE_LOOPS void maxInto(float *out, const float *in, int n)
{
#pragma omp simd
    for (int x = 0; x < n; ++x)
        out[x] = std::max(out[x], in[x]);
}

} // namespace

// The pixel list is indexed without a size check, so rgb must hold width x height pixels.
float clipLevel(const HdrFrame &frame)
{
    return frameLevels(frame, true, false).peak;
}

// A NaN for edges passes through and fails the later edges >= 0 tests, which turns the clip map
// off like a negative value. A NaN for darkBlend is replaced by 0 because clamp would let it
// through.
HdrMerge::HdrMerge(const HdrFrame &reference, int deghost, double edges, double darkBlend)
    : reference(&reference), deghost(std::clamp(deghost, 0, 3)), edges(edges > 1 ? 1.0 : edges),
      darkBlend(std::isnan(darkBlend) ? 0.0 : std::clamp(darkBlend, 0.0, 1.0))
{
    // A reference without its pixels merges to nothing rather than reading
    // past its list.
    if (reference.width <= 0 || reference.height <= 0 || reference.rgb.size() < pixelsOf(reference) * 3)
        return;
    const std::size_t n = pixelsOf(reference);
    sum.assign(n * 3, 0.0f);
    weight.assign(n, 0.0f);
    // Must come before accumulate(), which takes the reference's clip level from here instead of
    // measuring it again.
    referenceClip = clipLevel(reference);
    accumulate(reference, 0, 0, true);
}

void HdrMerge::add(const HdrFrame &frame, int dx, int dy)
{
    // An empty weight list marks a reference the constructor rejected; result() then returns an
    // empty picture.
    if (weight.empty() || frame.width != reference->width || frame.height != reference->height ||
        frame.rgb.size() < pixelsOf(frame) * 3)
        return;
    accumulate(frame, dx, dy, false);
}

// Returns a soft mask on the reference's grid, high where the frame, brought to the reference's
// exposure, differs from it by more than the deghost level allows. Level 0 has no usable
// threshold; accumulate() does not call this then.
Scratch<float> HdrMerge::ghostMask(const HdrFrame &frame, int dx, int dy, float g, float Lf, float Lr) const
{
    const int W = reference->width, H = reference->height;
    const std::size_t n = pixelsOf(*reference);
    static constexpr float thresholds[] = {0.0f, 0.6f, 0.35f, 0.2f};
    const float t = thresholds[deghost];
    Scratch<float> refY(n), frameY(n);
    Scratch<std::uint8_t> eligible(n);
    forBands(H, [&](int first, int last) {
        for (int y = first; y < last; ++y)
            for (int x = 0; x < W; ++x) {
                const std::size_t p = std::size_t(y) * std::size_t(W) + std::size_t(x);
                const float *r = reference->rgb.data() + p * 3;
                refY[p] = luminance(r[0], r[1], r[2]);
                const int sx = x + dx, sy = y + dy;
                // Outside the overlap the frame borrows the reference's luminance, so the blur
                // below carries no false difference in from the border.
                if (sx < 0 || sy < 0 || sx >= W || sy >= H) {
                    frameY[p] = refY[p];
                    eligible[p] = 0;
                    continue;
                }
                const float *f = frame.rgb.data() + (std::size_t(sy) * std::size_t(W) + std::size_t(sx)) * 3;
                frameY[p] = luminance(f[0], f[1], f[2]) / g;
                // Near clipping in either picture a difference may come from lost highlights
                // rather than motion, so only pixels below 85 % of both clip levels can be marked.
                eligible[p] = maxChannel(r) < 0.85f * Lr && maxChannel(f) < 0.85f * Lf ? 1 : 0;
            }
    });
    const int longer = std::max(W, H);
    boxBlur(refY, W, H, std::max(1, longer / 1500));
    boxBlur(frameY, W, H, std::max(1, longer / 1500));
    // The mask takes the frame's luminance plane, each value read before it
    // is replaced.
    Scratch<float> &ghost = frameY;
    forBands(H, [&](int first, int last) {
        // With refY 0.10 and frameY 0.16 the relative difference is 0.06 / 0.11, about 0.55:
        // marked at level 2 (0.35) but not at level 1 (0.6). The added 0.01 keeps near-black noise
        // from giving huge ratios.
        for (std::size_t p = std::size_t(first) * std::size_t(W); p < std::size_t(last) * std::size_t(W); ++p)
            ghost[p] = eligible[p] && std::fabs(frameY[p] - refY[p]) / (refY[p] + 0.01f) > t ? 1.0f : 0.0f;
    });
    boxBlur(ghost, W, H, std::max(2, longer / 300));
    // ghost is a reference, so without std::move the plane would not be moved out.
    return std::move(ghost);
}

// Returns a map on the frame's own grid, near 1 around clipped areas and 0 away from them: a ramp
// per pixel, widened by a dilation, then blurred to soften its edge.
Scratch<float> HdrMerge::clipMap(const HdrFrame &frame, const float *level) const
{
    const int W = frame.width, H = frame.height;
    const std::size_t n = pixelsOf(frame);
    // darkBlend acts only on the reference and on frames at least about as bright. At 1 it moves
    // the ramp from 0.8..0.95 down to 0.3..0.65 of the clip level, handing over to darker frames
    // earlier.
    const double u = frame.gain < 0.999 ? 0.0 : darkBlend;
    const float lo = float(0.8 - 0.5 * u), hi = float(0.95 - 0.3 * u);
    Scratch<float> map(n), scratch(n);
    forBands(H, [&](int first, int last) {
        for (std::size_t i = std::size_t(first) * std::size_t(W); i < std::size_t(last) * std::size_t(W);
             ++i) {
            const float *p = frame.rgb.data() + i * 3;
            // Each channel is measured against its own level, so a single clipped channel is
            // enough to mark the pixel.
            const float m = std::max({p[0] / level[0], p[1] / level[1], p[2] / level[2]});
            map[i] = maths::smoothstep<float>((m - lo) / (hi - lo));
        }
    });
    const float scale = float(std::max(W, H)) / 6000.0f;
    // The radius follows picture size: with a longer side of 6000, edges 0 gives 2 pixels and
    // edges 1 gives 12.
    const int rw = std::max(1, int(std::round(double(scale) * (10.0 * edges + 1.5))));
    // Dilation: the largest value in a (2 rw + 1) square, rows then columns;
    // each pixel meets its neighbours from left to right and from top to
    // bottom.
    forBands(H, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *in = map.data() + std::size_t(y) * std::size_t(W);
            float *out = scratch.data() + std::size_t(y) * std::size_t(W);
            std::fill(out, out + W, 0.0f);
            for (int d = -rw; d <= rw; ++d) {
                const int x0 = std::max(0, -d), x1 = std::min(W, W - d);
                if (x0 < x1)
                    maxInto(out + x0, in + x0 + d, x1 - x0);
            }
        }
    });
    // Bands are column ranges here, each walking whole row segments; map can be overwritten
    // because scratch holds the row maxima.
    forBands(W, [&](int first, int last) {
        for (int y = 0; y < H; ++y) {
            float *out = map.data() + std::size_t(y) * std::size_t(W) + first;
            std::fill(out, out + (last - first), 0.0f);
            for (int k = std::max(0, y - rw); k <= std::min(H - 1, y + rw); ++k)
                maxInto(out, scratch.data() + std::size_t(k) * std::size_t(W) + first, last - first);
        }
    });
    boxBlur(map, W, H, std::max(1, rw / 2));
    return map;
}

void HdrMerge::accumulate(const HdrFrame &frame, int dx, int dy, bool isReference)
{
    const int W = reference->width, H = reference->height;
    const FrameLevels levels = frameLevels(frame, !isReference, edges >= 0);
    const float Lf = isReference ? referenceClip : levels.peak;
    const float Lr = referenceClip;
    // The floor keeps the divisions by g finite for a zero or negative gain.
    const float g = float(std::max(1e-6, frame.gain));
    Scratch<float> ghost;
    if (!isReference && deghost > 0)
        ghost = ghostMask(frame, dx, dy, g, Lf, Lr);
    Scratch<float> map;
    if (edges >= 0)
        map = clipMap(frame, levels.channel);
    // The reference fills the fallback first; later only a frame of strictly lower gain replaces
    // it, as the darkest frame is the least likely to be clipped.
    const bool writesFallback = fallback.empty() || fallbackGain > frame.gain;
    if (writesFallback) {
        fallback.assign(pixelsOf(*reference) * 3, 0.0f);
        fallbackGain = frame.gain;
    }
    forBands(H, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const int sy = y + dy;
            if (sy < 0 || sy >= H)
                continue;
            for (int x = std::max(0, -dx); x < std::min(W, W - dx); ++x) {
                const std::size_t p = std::size_t(y) * std::size_t(W) + std::size_t(x);
                // Two indices are in play: p on the reference's grid for ghost, sums and fallback,
                // s on the frame's grid for its pixels and clip map.
                const std::size_t s = std::size_t(sy) * std::size_t(W) + std::size_t(x + dx);
                const float *c = frame.rgb.data() + s * 3;
                float h;
                if (!map.empty())
                    h = 1.0f - std::min(map[s], 1.0f);
                else
                    h = maths::smoothstep<float>((maxChannel(c) - Lf) / (0.85f * Lf - Lf));
                const float Y = std::max(0.0f, luminance(c[0], c[1], c[2]));
                // Brighter frames count more, most of all in shadows: for g = 4 and h = 1 the
                // weight is 16 at Y = 0 and about 4 at Y = 1.
                float w = h * g * (Y + 0.002f * g) / (Y + 0.002f);
                // The factor 3 removes the frame entirely once the blurred mask reaches a third,
                // so the soft rim of a ghost is covered too.
                if (!ghost.empty())
                    w *= 1.0f - std::min(3.0f * ghost[p], 1.0f);
                // Stored whatever the weight, so a pixel clipped in every frame still has a value.
                if (writesFallback)
                    for (int k = 0; k < 3; ++k)
                        fallback[p * 3 + std::size_t(k)] = c[k] / g;
                if (w > 0) {
                    for (int k = 0; k < 3; ++k)
                        sum[p * 3 + std::size_t(k)] += c[k] / g * w;
                    weight[p] += w;
                }
            }
        }
    });
}

std::vector<float> HdrMerge::result() const
{
    const std::size_t n = weight.size();
    std::vector<float> out(n * 3);
    const int W = std::max(1, reference->width);
    const int rows = int((n + std::size_t(W) - 1) / std::size_t(W));
    forBands(rows, [&](int first, int last) {
        for (std::size_t p = std::size_t(first) * std::size_t(W);
             p < std::min(n, std::size_t(last) * std::size_t(W)); ++p) {
            const float total = weight[p];
            // Below a total of 0.05 the mean fades into the fallback: a total of 0.01 gives b =
            // 0.2, one fifth mean and four fifths fallback.
            const float b = std::clamp(total / 0.05f, 0.0f, 1.0f);
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = p * 3 + std::size_t(k);
                const float mean = total > 1e-9f ? sum[i] / total : 0.0f;
                const float f = fallback.empty() ? mean : fallback[i];
                out[i] = std::max(0.0f, f + (mean - f) * b);
            }
        }
    });
    return out;
}

} // namespace hdr
