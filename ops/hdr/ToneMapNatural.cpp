/*
 * Fuses several brightness-scaled copies of one linear picture into a single displayable one. The
 * luminance percentiles choose the exposures, each exposure gets a weight plane, and the weights
 * are normalised and turned into Gaussian pyramids. Each colour channel is then handled alone:
 * every exposure is encoded, split into a Laplacian pyramid and added, weighted, to a running
 * result, which is collapsed and decoded. A final gain needs all three channels finished. The
 * pyramid helpers share one scratch buffer that each call overwrites, so they must run one after
 * another; the parallel work is inside them.
 */
#include "ops/hdr/ToneMapNatural.h"

#include "ops/hdr/PlaneHelpers.h"

#include <algorithm>
#include <cmath>

namespace hdr {

namespace {

constexpr float kEncode = 0.45454544f; // 1 / 2.2 in single precision

// Grows a buffer to `size` floats without clearing what it already holds:
// every caller writes each value before reading it.
void ensureSize(std::vector<float> &buffer, std::size_t size)
{
    // The buffer never shrinks, so after a large level it is longer than a small one needs; users
    // must index by their own width and not rely on its size.
    if (buffer.size() < size)
        buffer.resize(size);
}

// REDUCE into `out`, with `scratch` for the rows; both are reused buffers.
void reduceInto(const FloatPlane &in, FloatPlane &out, std::vector<float> &scratch)
{
    // The taps add up to 1, so a flat area keeps its value from level to level.
    static constexpr float taps[5] = {1.0f / 16, 1.0f / 4, 3.0f / 8, 1.0f / 4, 1.0f / 16};
    const int w = (in.width + 1) / 2, h = (in.height + 1) / 2;
    // The vertical pass runs first and halves the height, so scratch holds in.width x h values and
    // the horizontal pass then halves the width.
    ensureSize(scratch, std::size_t(in.width) * std::size_t(h));
    forBands(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *rows[5];
            // Rows beyond the border repeat the border row: output row 0 reads rows 0, 0, 0, 1, 2.
            for (int k = 0; k < 5; ++k)
                rows[k] = in.values.data() +
                          std::size_t(std::clamp(2 * y - 2 + k, 0, in.height - 1)) * std::size_t(in.width);
            float *o = scratch.data() + std::size_t(y) * std::size_t(in.width);
            for (int x = 0; x < in.width; ++x) {
                float s = 0;
                for (int k = 0; k < 5; ++k)
                    s += taps[k] * rows[k][x];
                o[x] = s;
            }
        }
    });
    out.width = w;
    out.height = h;
    out.values.resize(std::size_t(w) * std::size_t(h));
    forBands(h, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *row = scratch.data() + std::size_t(y) * std::size_t(in.width);
            float *o = out.values.data() + std::size_t(y) * std::size_t(w);
            for (int x = 0; x < w; ++x) {
                float s = 0;
                for (int k = 0; k < 5; ++k)
                    s += taps[k] * row[std::clamp(2 * x - 2 + k, 0, in.width - 1)];
                o[x] = s;
            }
        }
    });
}

// One output sample of the 1-D EXPAND, reading source index i through get(i).
template <typename Get> float expandTap(int j, int size, const Get &get)
{
    auto c = [size](int i) { return std::clamp(i, 0, size - 1); };
    // Even samples sit on a source sample and odd ones halfway between two: j = 4 reads sources 1,
    // 2, 3 and j = 5 reads 2 and 3. Either set of weights adds up to 1/2, which the factor 2
    // restores to 1. For j = 0 the index -1 is clamped to 0.
    if (j % 2 == 0)
        return 2.0f * (get(c((j - 2) / 2)) / 16.0f + get(c(j / 2)) * 0.375f + get(c((j + 2) / 2)) / 16.0f);
    return 2.0f * (get(c((j - 1) / 2)) * 0.25f + get(c((j + 1) / 2)) * 0.25f);
}

float encode(double scaled)
{
    // Clamping comes before the power: a negative base would give NaN, and anything brighter than
    // 1 in this exposure counts as plain white.
    return std::pow(float(std::clamp(scaled, 0.0, 1.0)), kEncode);
}

} // namespace

namespace {

// EXPAND into `out`, with `scratch` for the rows; both are reused buffers.
// `apply(q, value)` stores each output sample, so a caller can add or subtract
// it in place of keeping the expanded plane.
template <typename Apply>
void expandInto(const FloatPlane &plane, int width, int height, std::vector<float> &scratch,
                const Apply &apply)
{
    const int ws = plane.width, hs = plane.height;
    // Rows are widened first, so scratch is width x hs. The second pass reads rows made by several
    // bands and can start only when the first has finished.
    ensureSize(scratch, std::size_t(width) * std::size_t(hs));
    forBands(hs, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const float *row = plane.values.data() + std::size_t(y) * std::size_t(ws);
            float *o = scratch.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x)
                o[x] = expandTap(x, ws, [&](int i) { return row[i]; });
        }
    });
    forBands(height, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const std::size_t row = std::size_t(y) * std::size_t(width);
            // apply runs on the pool, once for each q, so it may touch only data belonging to q,
            // and it must not change the source plane.
            for (int x = 0; x < width; ++x)
                apply(row + std::size_t(x), expandTap(y, hs, [&](int i) {
                          return scratch[std::size_t(i) * std::size_t(width) + std::size_t(x)];
                      }));
        }
    });
}

// Builds the pyramid in `pyramid`, whose level 0 the caller has filled,
// reusing the levels' buffers from an earlier call.
void buildPyramid(std::vector<FloatPlane> &pyramid, int levels, std::vector<float> &scratch)
{
    // Level 0 survives the resize; each further level is made from the one before, so the loop has
    // to go from fine to coarse.
    pyramid.resize(std::size_t(std::max(1, levels)));
    for (int l = 1; l < levels; ++l)
        reduceInto(pyramid[std::size_t(l) - 1], pyramid[std::size_t(l)], scratch);
}

} // namespace

std::vector<FloatPlane> gaussianPyramid(FloatPlane base, int levels)
{
    std::vector<FloatPlane> pyramid;
    // Room for all levels is taken now, so the later resize does not have to move the base plane.
    pyramid.reserve(std::size_t(std::max(1, levels)));
    pyramid.push_back(std::move(base));
    std::vector<float> scratch;
    buildPyramid(pyramid, levels, scratch);
    return pyramid;
}

FloatPlane expandLevel(const FloatPlane &plane, int width, int height)
{
    FloatPlane out{width, height, unset::Buffer<float>(std::size_t(width) * std::size_t(height))};
    std::vector<float> scratch;
    expandInto(plane, width, height, scratch, [&](std::size_t q, float v) { out.values[q] = v; });
    return out;
}

std::vector<double> naturalExposures(double lo, double hi)
{
    // U is the shift in stops that brings hi to 0.85 and U2 the one that brings lo to 0.25. The
    // lower limits keep the divisions finite when a percentile is 0, as for an empty sample list.
    const double U = std::log2(0.85 / std::max(0.0001, hi));
    const double U2 = std::log2(0.25 / std::max(0.00001, lo));
    // V is never negative. With hi = 0.85 and lo = 0.25 / 64, U is 0, V is 6, k is 3 and N is 4,
    // giving exposures 0, 2, 4 and 6. When V is 0, three equal exposures result.
    const double V = std::max(U2, U) - U;
    const int k = int(std::ceil(0.5 * V));
    const int N = std::min(5, std::max(3, k + 1));
    std::vector<double> e(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i)
        e[std::size_t(i)] = U + i * V / (N - 1);
    return e;
}

int naturalLevels(int shorter)
{
    int m = shorter;
    if (m < 13)
        return 1;
    int levels = 2;
    // Halving goes on until the coarsest level has a shorter side of 7 to 12, unless the limit of
    // 12 levels comes first. For 1000, m runs 500, 250, 125, 63, 32, 16 and the answer is 8.
    while (m >= 25 && levels < 12) {
        m = (m + 1) / 2;
        ++levels;
    }
    return levels;
}

namespace {

// Runs body(p) for every index of [0, count) in row-sized pieces on the pool.
template <typename Body> void forEachIndex(std::size_t count, int rowLength, const Body &body)
{
    const std::size_t row = std::size_t(std::max(1, rowLength));
    const int rows = int((count + row - 1) / row);
    forBands(rows, [&](int first, int last) {
        // The last row may be incomplete, so its end is cut to count.
        const std::size_t end = std::min(count, std::size_t(last) * row);
        for (std::size_t p = std::size_t(first) * row; p < end; ++p)
            body(p);
    });
}

} // namespace

std::vector<float> toneMapNatural(const std::vector<float> &rgb, int width, int height,
                                  const std::function<void(double)> &progress)
{
    if (width <= 0 || height <= 0 || rgb.size() < std::size_t(width) * std::size_t(height) * 3)
        return {};
    const std::size_t n = std::size_t(width) * std::size_t(height);
    std::vector<float> Y(n);
    forEachIndex(n, width,
                 [&](std::size_t p) { Y[p] = luminance(rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]); });
    // Every seventh pixel is enough for the percentiles. Near-black pixels are left out so that
    // large black areas do not pull the low percentile down to nothing.
    std::vector<float> samples;
    for (std::size_t p = 0; p < n; p += 7)
        if (Y[p] > 0.00001f)
            samples.push_back(Y[p]);
    const std::vector<double> exposures =
        naturalExposures(percentileOf(samples, 0.02, 1), percentileOf(samples, 0.997, 1));
    const int N = int(exposures.size());

    std::vector<unset::Buffer<float>> weights(static_cast<std::size_t>(N));
    std::vector<float> grey(n);
    // Twice the square of a standard deviation of 0.2, the divisor in the three bell curves below.
    const float spread = 2.0f * 0.2f * 0.2f;
    for (int i = 0; i < N; ++i) {
        const double scale = std::exp2(exposures[std::size_t(i)]);
        unset::Buffer<float> &w = weights[std::size_t(i)];
        w.resize(n);
        forBands(height, [&](int first, int last) {
            for (std::size_t p = std::size_t(first) * std::size_t(width);
                 p < std::size_t(last) * std::size_t(width); ++p) {
                const float r = encode(scale * rgb[p * 3]);
                const float g = encode(scale * rgb[p * 3 + 1]);
                const float b = encode(scale * rgb[p * 3 + 2]);
                const float mu = (r + g + b) / 3.0f;
                grey[p] = mu;
                const float sigma =
                    std::sqrt(((r - mu) * (r - mu) + (g - mu) * (g - mu) + (b - mu) * (b - mu)) / 3.0f);
                // The curves favour channels near 0.5: a grey of 0.9 is scaled by exp(-2) per
                // channel, exp(-6) in all. The 0.02 keeps grey pixels, whose sigma is 0, from
                // losing all weight.
                w[p] = (sigma + 0.02f) * std::exp(-(r - 0.5f) * (r - 0.5f) / spread) *
                       std::exp(-(g - 0.5f) * (g - 0.5f) / spread) *
                       std::exp(-(b - 0.5f) * (b - 0.5f) / spread);
            }
        });
        // A separate pass, because contrast reads the rows above and below, which may belong to
        // another band; grey must be complete for this exposure first.
        forBands(height, [&](int first, int last) {
            for (int y = first; y < last; ++y) {
                const std::size_t row = std::size_t(y) * std::size_t(width);
                const std::size_t up = std::size_t(std::max(0, y - 1)) * std::size_t(width);
                const std::size_t down = std::size_t(std::min(height - 1, y + 1)) * std::size_t(width);
                for (int x = 0; x < width; ++x) {
                    const float mu = grey[row + std::size_t(x)];
                    const float left = grey[row + std::size_t(std::max(0, x - 1))];
                    const float right = grey[row + std::size_t(std::min(width - 1, x + 1))];
                    const float contrast = std::fabs(4.0f * mu - grey[up + std::size_t(x)] -
                                                     grey[down + std::size_t(x)] - left - right);
                    w[row + std::size_t(x)] *= contrast + 0.02f;
                }
            }
        });
        if (progress)
            progress((i + 1) * 0.25 / N);
    }
    grey = {};
    // Makes the weights at each pixel add up to 1, so the blend is an average. Where the sum is
    // practically 0, or NaN, every exposure gets an equal share.
    forEachIndex(n, width, [&](std::size_t p) {
        double s = 0;
        for (int i = 0; i < N; ++i)
            s += weights[std::size_t(i)][p];
        for (int i = 0; i < N; ++i)
            weights[std::size_t(i)][p] = s > 1e-12 ? float(weights[std::size_t(i)][p] / s) : 1.0f / float(N);
    });

    // The weight pyramids serve all three channels: build each once, in the
    // place of its plane (a third more memory than the planes).
    const int levels = naturalLevels(std::min(width, height));
    std::vector<std::vector<FloatPlane>> weightPyramids(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i)
        weightPyramids[std::size_t(i)] =
            gaussianPyramid(FloatPlane{width, height, std::move(weights[std::size_t(i)])}, levels);
    weights = {};

    // Buffers reused for every channel and exposure: fresh planes of this size
    // cost more in clearing and page faults than the filters themselves.
    std::vector<FloatPlane> laplacian, result;
    std::vector<float> scratch;
    std::vector<float> out(n * 3);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < N; ++i) {
            const double scale = std::exp2(exposures[std::size_t(i)]);
            // Level 0 is allocated on the first round only; later rounds overwrite all its values
            // and rebuild the levels above from them.
            if (laplacian.empty())
                laplacian.push_back({width, height, unset::Buffer<float>(n)});
            unset::Buffer<float> &channel = laplacian[0].values;
            forEachIndex(n, width,
                         [&](std::size_t p) { channel[p] = encode(scale * rgb[p * 3 + std::size_t(c)]); });
            buildPyramid(laplacian, levels, scratch);
            // Goes from fine to coarse: level l needs level l + 1 still as a Gaussian plane,
            // before its own subtraction. The coarsest level is left as it is and carries the
            // overall brightness.
            for (int l = 0; l + 1 < levels; ++l) {
                FloatPlane &level = laplacian[std::size_t(l)];
                expandInto(laplacian[std::size_t(l) + 1], level.width, level.height, scratch,
                           [&](std::size_t q, float up) { level.values[q] -= up; });
            }
            const std::vector<FloatPlane> &weight = weightPyramids[std::size_t(i)];
            // The first exposure of each channel sets the sums to zero; without this the previous
            // channel's collapsed picture would leak in.
            if (i == 0) {
                result.resize(laplacian.size());
                for (std::size_t l = 0; l < laplacian.size(); ++l) {
                    result[l].width = laplacian[l].width;
                    result[l].height = laplacian[l].height;
                    result[l].values.assign(laplacian[l].values.size(), 0.0f);
                }
            }
            for (int l = 0; l < levels; ++l) {
                unset::Buffer<float> &acc = result[std::size_t(l)].values;
                const unset::Buffer<float> &wl = weight[std::size_t(l)].values;
                const unset::Buffer<float> &ll = laplacian[std::size_t(l)].values;
                forEachIndex(acc.size(), result[std::size_t(l)].width,
                             [&](std::size_t q) { acc[q] += wl[q] * ll[q]; });
            }
            // Counts finished channel and exposure pairs: with N = 4, c = 1 and i = 1 it is 6 of
            // 12, so 0.625.
            if (progress)
                progress(0.25 + 0.75 * double(c * N + i + 1) / double(3 * N));
        }
        // Collapse from the top, each level's sum written into its own plane.
        for (int l = levels - 2; l >= 0; --l) {
            FloatPlane &level = result[std::size_t(l)];
            expandInto(result[std::size_t(l) + 1], level.width, level.height, scratch,
                       [&](std::size_t q, float up) { level.values[q] = up + level.values[q]; });
        }
        const unset::Buffer<float> &current = result[0].values;
        forEachIndex(n, width, [&](std::size_t p) {
            // Blending across levels can overshoot 0..1, and a negative base would make the power
            // NaN. The exponent 2.2 undoes encode.
            out[p * 3 + std::size_t(c)] = std::pow(std::clamp(current[p], 0.0f, 1.0f), 2.2f);
        });
    }

    std::vector<float> outY, inY;
    for (std::size_t p = 0; p < n; p += 7) {
        outY.push_back(luminance(out[p * 3], out[p * 3 + 1], out[p * 3 + 2]));
        // Input luminance is capped at 1, as the fused picture cannot exceed that, and both lists
        // use the same pixels so the medians match.
        inY.push_back(std::min(1.0f, Y[p]));
    }
    const float mo = percentileOf(outY, 0.5, 1);
    const float mi = percentileOf(inY, 0.5, 1);
    if (mo > 0.0001f && mi > 0.0001f) {
        // The limits stop an extreme ratio from taking over: medians 0.1 in and 0.4 out ask for
        // 0.25 but get 0.35. Nearly black medians skip the whole step, shoulder included.
        const float gain = std::clamp(mi / mo, 0.35f, 1.5f);
        forEachIndex(out.size(), width * 3, [&](std::size_t q) {
            const float g = out[q] * gain;
            // The shoulder meets the straight part at 0.8 with the same slope and stays within 1:
            // g = 1 becomes about 0.952.
            out[q] = g > 0.8f ? 0.8f + 0.2f * std::tanh((g - 0.8f) / 0.2f) : g;
        });
    }
    return out;
}

} // namespace hdr
