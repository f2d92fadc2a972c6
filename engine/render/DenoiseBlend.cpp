/*
 * Works in place on interleaved RGBA float pictures, four floats a pixel, around a noise-removal
 * model. The tone match, the blend and the impulse filter follow one pattern: a first pass gathers
 * statistics or replacements from untouched pixels, then a second writes, because values read
 * after writing had begun would depend on the order of the workers. Brightness is divided into
 * bands on a square-root scale, which gives the shadows finer steps. RenderEngine::decodeDenoised
 * matches the denoised picture to the plain one, blends it into the plain one, suppresses impulses
 * and shrinks last. No state is kept between calls.
 */
#include "engine/render/DenoiseBlend.h"

#include "platform/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace denoiseblend {

// Measures the mean colour difference p - d for each brightness band of d, then adds it back,
// interpolated between bands. If the spans differ in size, the pixels beyond the shorter one stay
// as they are.
void matchBands(std::span<float> d, std::span<const float> p)
{
    constexpr int kBands = 32;
    const std::size_t count = std::min(d.size(), p.size()) / 4;
    std::array<std::array<double, 3>, kBands> sum{};
    std::array<std::size_t, kBands> n{};
    for (std::size_t i = 0; i < count; ++i) {
        const float *dp = &d[i * 4];
        const float y = std::clamp(luminance(dp), 0.0f, 1.0f);
        // Rounds to the nearest band centre: a luminance of 0.25 has root 0.5, giving 15.5 and so
        // band 16. The second pass interpolates between these same centres, so the factor 31 must
        // match there.
        const int band = int(std::lround(31.0f * std::sqrt(y)));
        for (int c = 0; c < 3; ++c)
            sum[std::size_t(band)][std::size_t(c)] += double(p[i * 4 + std::size_t(c)]) - double(dp[c]);
        ++n[std::size_t(band)];
    }
    std::array<std::array<float, 3>, kBands> offset{};
    std::array<bool, kBands> known{};
    for (int b = 0; b < kBands; ++b)
        if (n[std::size_t(b)] >= 200) {
            known[std::size_t(b)] = true;
            for (int c = 0; c < 3; ++c)
                offset[std::size_t(b)][std::size_t(c)] =
                    float(sum[std::size_t(b)][std::size_t(c)] / double(n[std::size_t(b)]));
        }
    // A band without enough pixels takes the nearest band above that has them.
    for (int b = kBands - 2; b >= 0; --b)
        if (!known[std::size_t(b)]) {
            // Going downwards means band b + 1 is already settled, so an offset travels through
            // several sparse bands in a row. If the top band is itself sparse, it keeps a zero
            // offset, and so do the sparse bands directly beneath it.
            offset[std::size_t(b)] = offset[std::size_t(b + 1)];
            known[std::size_t(b)] = known[std::size_t(b + 1)];
        }
    workers::forPieces(int(count), workers::poolSize() * 4, 0, [&](int first, int last) {
        for (std::size_t i = std::size_t(first); i < std::size_t(last); ++i) {
            float *dp = &d[i * 4];
            const float y = luminance(dp);
            // Luminance above 1 takes the top band's offset, just as the measuring pass counted it
            // there.
            const float f = y > 1.0f ? 31.0f : 31.0f * std::sqrt(std::max(y, 0.0f));
            // Stopping at 30 keeps lo + 1 inside the table; full brightness gives f = 31, so lo =
            // 30 and t = 1, which is band 31 alone.
            const int lo = std::clamp(int(std::floor(f)), 0, 30);
            const float t = std::clamp(f - float(lo), 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c)
                dp[c] = std::max(0.0f, dp[c] + offset[std::size_t(lo)][std::size_t(c)] * (1 - t) +
                                           offset[std::size_t(lo + 1)][std::size_t(c)] * t);
        }
    });
}

namespace {

constexpr int kBlendBands = 24;

// The argument is never negative, so truncation is the floor.
inline int blendBandOf(float yd)
{
    const float root = std::sqrt(yd > 0.0f ? yd : 0.0f);
    // A luminance of 0.25 falls in band 12; 1.0 would give 24 and is held to band 23 by the next
    // line.
    const int band = int(24.0f * root);
    return band < 0 ? 0 : band > kBlendBands - 1 ? kBlendBands - 1 : band;
}

// Every seventh pixel's luminance residual, by band of the denoised
// luminance. Pieces sample in parallel; the median ignores their order.
std::array<std::vector<float>, kBlendBands> sampledResiduals(const float *p, const float *d,
                                                             std::size_t count)
{
    constexpr std::size_t kStride = 7;
    // Rounds up so that the last partial stride still gives a sample: 15 pixels give 3 samples, at
    // 0, 7 and 14.
    const int samples = int((count + kStride - 1) / kStride);
    // Keeps small pictures in one piece: 200000 samples make at most 3 pieces.
    const int pieces = std::max(1, std::min(samples / 65536, workers::poolSize() * 4));
    // Each piece appends to its own lists, so the workers need no lock.
    std::vector<std::array<std::vector<float>, kBlendBands>> found(static_cast<std::size_t>(pieces));
    // The callback ignores its end index, so it relies on being handed one piece per call; asking
    // for as many pieces as items is what provides that.
    workers::forPieces(pieces, pieces, 0, [&](int piece, int) {
        auto &mine = found[std::size_t(piece)];
        // Neighbouring pieces compute the same boundary, so no sample is lost or taken twice: 10
        // samples in 3 pieces split as 0-3, 3-6 and 6-10.
        const std::size_t first = std::size_t(samples) * std::size_t(piece) / std::size_t(pieces);
        const std::size_t last = std::size_t(samples) * std::size_t(piece + 1) / std::size_t(pieces);
        for (std::size_t j = first; j < last; ++j) {
            const std::size_t i = j * kStride;
            const float yp = luminance(&p[i * 4]), yd = luminance(&d[i * 4]);
            mine[std::size_t(blendBandOf(yd))].push_back(std::fabs(yp - yd));
        }
    });
    std::array<std::vector<float>, kBlendBands> residuals;
    for (int b = 0; b < kBlendBands; ++b) {
        std::vector<float> &all = residuals[std::size_t(b)];
        std::size_t total = 0;
        for (const auto &piece : found)
            total += piece[std::size_t(b)].size();
        all.reserve(total);
        for (const auto &piece : found)
            all.insert(all.end(), piece[std::size_t(b)].begin(), piece[std::size_t(b)].end());
    }
    return residuals;
}

} // namespace

// Estimates a noise limit for each brightness band from the difference between the pictures, then
// rewrites p's colours. The estimate must be finished first, because the second pass overwrites
// the p it is measured on. Pictures of different sizes leave p unchanged.
void blend(std::span<float> p, std::span<const float> d, int level)
{
    const std::size_t count = p.size() / 4;
    if (d.size() != p.size())
        return;
    const float s = float(std::clamp(level, 0, 100)) / 100.0f;
    // Level 25 gives c = 0.5 and e = 0.25. From level 50 the colour is wholly d's, while e stops
    // at 0.88, so 12 percent of the original luminance detail remains even at level 100.
    const float c = std::min(2 * s, 1.0f);
    const float e = std::min(s, 0.88f);

    std::array<std::vector<float>, kBlendBands> residuals = sampledResiduals(p.data(), d.data(), count);
    std::array<float, kBlendBands> median{};
    std::array<bool, kBlendBands> enough{};
    workers::forPieces(kBlendBands, kBlendBands, 0, [&](int first, int last) {
        for (int b = first; b < last; ++b) {
            std::vector<float> &r = residuals[std::size_t(b)];
            if (r.size() >= 64) {
                // Puts the median in its sorted place without sorting the rest; with an even count
                // it is the upper of the middle two. The list is left reordered, which is harmless
                // because it is not read again.
                std::nth_element(r.begin(), r.begin() + std::ptrdiff_t(r.size() / 2), r.end());
                median[std::size_t(b)] = r[r.size() / 2];
                enough[std::size_t(b)] = true;
            }
        }
    });
    std::array<float, kBlendBands> limit{}; // three noise sigmas, squared
    float last = 0;
    // The factor 1.4826 turns a median absolute deviation into a standard deviation for normally
    // distributed noise. This upward pass gives sparse bands the value from below, which remains
    // in use only above the highest well-filled band.
    for (int b = 0; b < kBlendBands; ++b)
        limit[std::size_t(b)] = last = enough[std::size_t(b)] ? 1.4826f * median[std::size_t(b)] : last;
    // Sparse bands with a well-filled one above them now take that one instead. With only bands 5
    // and 10 filled, band 7 uses 10's limit, band 2 uses 5's and band 12 keeps 10's. With none
    // filled, all limits are zero and luminance stays practically as it was.
    for (int b = kBlendBands - 2; b >= 0; --b)
        if (!enough[std::size_t(b)])
            limit[std::size_t(b)] = limit[std::size_t(b + 1)];
    for (float &u : limit)
        u = (3 * u) * (3 * u);

    workers::forPieces(int(count), workers::poolSize() * 4, 0, [&](int first, int lastPixel) {
        float *p0 = &p[std::size_t(first) * 4];
        const float *d0 = &d[std::size_t(first) * 4];
#pragma omp simd
        for (int i = 0; i < lastPixel - first; ++i) {
            float *pp = &p0[std::size_t(i) * 4];
            const float *dp = &d0[std::size_t(i) * 4];
            const float yp = luminance(pp), yd = luminance(dp);
            const float uu = limit[std::size_t(blendBandOf(yd))];
            const float diff = yp - yd;
            const float dd = diff * diff;
            const float share = uu / dd; // used only where finite
            // With a limit of 0.03, uu is 0.0009: a difference of 0.02 is dropped entirely, while
            // 0.05 gives a share of 0.36 and keeps 0.032. What is kept starts from zero at the
            // limit, so there is no visible step there. Equal luminances make dd zero, but then
            // this test fails and the share goes unused.
            const float yt = uu < dd ? yd + diff * (1 - share) : yd;
            const float ynew = yp + (yt - yp) * e;
            const float r = pp[0], g = pp[1], b = pp[2];
            // Rebuilds each channel as the new luminance plus a colour difference that moves from
            // p's towards d's by c. Results are not clamped, so they can be negative, and alpha is
            // not written.
            pp[0] = ynew + (r - yp) + c * ((dp[0] - yd) - (r - yp));
            pp[1] = ynew + (g - yp) + c * ((dp[1] - yd) - (g - yp));
            pp[2] = ynew + (b - yp) + c * ((dp[2] - yd) - (b - yp));
        }
    });
}

namespace {

// A pixel's replacement colour, found before any pixel changes.
struct Replacement {
    std::size_t pixel;
    std::array<float, 3> rgb;
};

} // namespace

void suppressImpulses(float *rgba, int width, int height, float factor)
{
    if (width < 3 || height < 3)
        return;
    const std::size_t W = std::size_t(width);
    constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    constexpr int kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    // Impulses are judged on the picture as given: bands only read it and
    // list their replacements (few), which are written once all are found.
    const int rows = height - 2;
    // Aims at about 16 rows a band, but no fewer bands than workers while there are rows enough:
    // 1000 rows with 8 workers make 63 bands.
    const int bands = std::max(std::min(rows, workers::poolSize()), (rows + 15) / 16);
    std::vector<std::vector<Replacement>> found(static_cast<std::size_t>(bands));
    workers::forPieces(bands, bands, 0, [&](int band, int) {
        std::vector<Replacement> &mine = found[std::size_t(band)];
        // Counts interior rows from 0, so the picture rows judged are first + 1 to last. The
        // 64-bit product cannot overflow on tall pictures.
        const int first = int(std::int64_t(rows) * band / bands),
                  last = int(std::int64_t(rows) * (band + 1) / bands);
        if (first == last)
            return;
        // Luminance of rows y - 1, y and y + 1, rolling down the band.
        std::vector<float> lumas(3 * W);
        std::vector<unsigned char> outlier(W);
        float *row[3] = {lumas.data(), lumas.data() + W, lumas.data() + 2 * W};
        const auto fill = [&](float *to, int y) {
            const float *from = rgba + std::size_t(y) * W * 4;
#pragma omp simd
            for (std::size_t x = 0; x < W; ++x)
                to[x] = luminance(from + x * 4);
        };
        // Fills one slot ahead of the loop: the first rotation moves these rows to slots 0 and 1,
        // and the freed slot 2 then receives row y + 1. Later rows therefore need just one new
        // luminance row each.
        fill(row[1], first);
        fill(row[2], first + 1);
        for (int y = first + 1; y < last + 1; ++y) {
            std::rotate(row, row + 1, row + 3);
            fill(row[2], y + 1);
            // Which pixels stand out from all eight neighbours, in a loop
            // of plain arithmetic; the rare ones are looked at below.
            const float *up = row[0], *mid = row[1], *down = row[2];
#pragma omp simd
            for (std::size_t x = 1; x < W - 1; ++x) {
                const float around[8] = {up[x - 1],  up[x],       up[x + 1], mid[x - 1],
                                         mid[x + 1], down[x - 1], down[x],   down[x + 1]};
                float low = INFINITY, high = -INFINITY;
                low = std::min(low, around[0]);
                high = std::max(high, around[0]);
                low = std::min(low, around[1]);
                high = std::max(high, around[1]);
                low = std::min(low, around[2]);
                high = std::max(high, around[2]);
                low = std::min(low, around[3]);
                high = std::max(high, around[3]);
                low = std::min(low, around[4]);
                high = std::max(high, around[4]);
                low = std::min(low, around[5]);
                high = std::max(high, around[5]);
                low = std::min(low, around[6]);
                high = std::max(high, around[6]);
                low = std::min(low, around[7]);
                high = std::max(high, around[7]);
                const float yc = mid[x];
                // With factor 0.5 and neighbours from 0.4 to 0.8, a pixel stands out below 0.2 or
                // above 1.6001. The small addition keeps faint values among black neighbours from
                // counting as impulses. The factor must be above zero, as it divides.
                const float below = low * factor, above = high / factor + 0.0001f;
                outlier[x] = (below > yc) | (yc > above);
            }
            for (std::size_t x = 1; x + 1 < W; ++x) {
                if (!outlier[x])
                    continue;
                // The fifth smallest of the eight; equal values keep their order.
                std::array<std::pair<float, int>, 8> around;
                for (int k = 0; k < 8; ++k)
                    around[std::size_t(k)] = {row[kDy[k] + 1][std::ptrdiff_t(x) + kDx[k]], k};
                std::stable_sort(around.begin(), around.end(),
                                 [](const auto &a, const auto &b) { return a.first < b.first; });
                const int k = around[4].second;
                // Copies one real neighbour's whole colour, so the three channels stay consistent
                // with each other.
                const float *q = rgba + (std::size_t(y + kDy[k]) * W + x + std::size_t(kDx[k])) * 4;
                mine.push_back({std::size_t(y) * W + x, {q[0], q[1], q[2]}});
            }
        }
    });
    // Bands cover separate rows and list a pixel at most once, so these parallel writes never
    // meet.
    workers::forPieces(bands, bands, 0, [&](int first, int last) {
        for (int b = first; b < last; ++b)
            for (const Replacement &r : found[std::size_t(b)])
                std::copy_n(r.rgb.data(), 3, rgba + r.pixel * 4);
    });
}

void shrinkToLongSide(unset::Buffer<float> &rgba, int &width, int &height, int longSide)
{
    const int m = std::max(width, height);
    if (longSide <= 0 || longSide >= m)
        return;
    // Both sides round down but stay at least 1: 6000 x 4000 with a long side of 1500 becomes 1500
    // x 1000, and 4000 x 1 at 1000 becomes 1000 x 1.
    const int nw = std::max(1, int(std::floor(double(width) * longSide / m)));
    const int nh = std::max(1, int(std::floor(double(longSide) / m * height)));
    unset::Buffer<float> out(std::size_t(nw) * std::size_t(nh) * 4); // every value is written below
    // Maps an output index to a half-open range of source pixels that is never empty. Shrinking 10
    // pixels to 4 gives 0-2, 2-5, 5-7 and 7-10, so box sizes vary but neither gaps nor overlaps
    // arise.
    auto span = [](int i, int n, int size, int &from, int &to) {
        from = int(std::floor(double(i) * size / n));
        to = std::max(int(std::floor(double(i + 1) * size / n)), from + 1);
        to = std::min(to, size);
    };
    workers::forRows(nh, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            int y0, y1;
            span(y, nh, height, y0, y1);
            for (int x = 0; x < nw; ++x) {
                int x0, x1;
                span(x, nw, width, x0, x1);
                double sum[4] = {};
                for (int sy = y0; sy < y1; ++sy)
                    for (int sx = x0; sx < x1; ++sx)
                        for (int c = 0; c < 4; ++c)
                            sum[c] += rgba[(std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * 4 +
                                           std::size_t(c)];
                // Divides by this box's own pixel count, since boxes differ in size; alpha is
                // averaged like the colours.
                const double area = double(y1 - y0) * double(x1 - x0);
                for (int c = 0; c < 4; ++c)
                    out[(std::size_t(y) * std::size_t(nw) + std::size_t(x)) * 4 + std::size_t(c)] =
                        float(sum[c] / area);
            }
        }
    });
    // The row workers read rgba, width and height by reference, so all three change only after the
    // rows are done.
    rgba = std::move(out);
    width = nw;
    height = nh;
}

} // namespace denoiseblend
